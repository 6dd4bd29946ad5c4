#include "services/service_settings.h"

#include "model/app_constants.h"

namespace purlo
{

QString SUPPORT_CONTACT_EMAIL()
{
    QString host = _MAKER_WEB_HOST();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return QStringLiteral("support@") + host;
}

} // namespace purlo
