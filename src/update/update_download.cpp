/*
 * Fetches an installer into memory, checks it against the expected digest and only then writes it
 * out, so bytes that fail the check never reach `dest_path`. The address and the digest are tested
 * before a request is made, and a refusal or an exception comes back as a plain false. The name
 * helpers turn version and installer texts into a single file name.
 */
#include "update/update_download.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace purlo {

bool download_update(const QString &url, const QString &sha256_hex, const QString &dest_path,
                     int timeout_s, const UpdateSettings &settings)
{
    try {
        if (!_is_allowed_update_url(url, settings.allowed_hosts))
            return false;
        if (py::strip(sha256_hex).isEmpty())
            return false;
        const QByteArray body = _http_get_bytes(
            url, timeout_s,
            QStringLiteral("application/octet-stream, application/x-msdownload, */*"), settings);
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        // toHex gives lower-case digits, so the expected text is lowered to match; blanks around
        // it stay and make the comparison fail.
        if (digest != py::lower(sha256_hex))
            return false;
        if (!QDir().mkpath(QFileInfo(dest_path).absolutePath()))
            return false;
        QSaveFile file(dest_path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (file.write(body) != body.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
        return false;
    }
}

QString _update_safe_name_part(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
    QString out = text;
    out.replace(others, QStringLiteral("_"));
    return out;
}

QString _update_download_file_name(const QString &version, const QString &asset_name)
{
    // Filtering comes before the cut, so 120 counts filtered characters: "Setup (1).exe" becomes
    // "Setup_1_.exe".
    return APP_NAME + QLatin1Char('-') + _update_safe_name_part(version) + QLatin1Char('-') +
           _update_safe_name_part(asset_name).left(120);
}

} // namespace purlo
