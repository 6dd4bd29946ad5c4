#include "export/concat_list.h"

#include "media/filter_graphs.h"

#include <QSaveFile>

#include <stdexcept>

namespace purlo {

QString _concat_list_file_line(const QString &path)
{
#ifdef Q_OS_WIN
    return ffconcat_file_line(path);
#else
    if (!path.contains(u'\\'))
        return ffconcat_file_line(path);
    // The shared builder turns backslashes into separators, which on Linux
    // would name another file.
    if (path.contains(u'\r') || path.contains(u'\n'))
        throw std::invalid_argument("A concat list path cannot hold a line break.");
    QString text = path;
    text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + text + u'\'';
#endif
}

void _write_concat_list(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    const QByteArray bytes = (lines.join(u'\n') + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            ("Could not write " + path + ": " + file.errorString()).toStdString());
}

} // namespace purlo
