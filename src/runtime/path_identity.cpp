/*
 * Turns written paths into comparable keys and tests whether one path lies inside another. The
 * containment test first follows links on both sides, then builds the rule's key for each and
 * compares the keys part by part. Building a key is text work only, while resolving asks the file
 * system. Relative paths are taken against the working folder, so results can change with it.
 */
#include "runtime/path_identity.h"

#include "model/python_semantics.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace purlo
{

PathRule _platform_path_rule()
{
#ifdef Q_OS_WIN
    return PathRule::Windows;
#else
    return PathRule::Posix;
#endif
}

namespace
{

bool is_windows_absolute(const QString &p)
{
    // Expects "/" separators, so the caller replaces backslashes first. "C:/x" and
    // "//server/share" are absolute; "C:x" is not.
    return (p.size() >= 3 && p.at(0).isLetter() && p.at(1) == u':' && p.at(2) == u'/') ||
           p.startsWith(QStringLiteral("//"));
}

} // namespace

QString _path_identity_key(const QString &path, PathRule rule)
{
    if (rule == PathRule::Windows) {
        QString text = path;
        text.replace(u'\\', u'/');
        if (!is_windows_absolute(text) && !text.startsWith(u'/'))
            text = QDir::current().absoluteFilePath(text);
        // Cleaning works on "/" form, so the switch to backslashes comes last: "C:\Pack\..\Data"
        // becomes "C:/Data", then "c:/data", then "c:\data".
        text = QDir::cleanPath(text);
        text = py::lower(text);
        text.replace(u'/', u'\\');
        return text;
    }
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString _resolve_path(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // Follow links as far as the path exists, keep the missing tail as written.
    QString head = absolute;
    QStringList tail;
    while (true) {
        // A missing head costs one look-up here; resolving it would cost one
        // for each of its parts.
        const QFileInfo info(head);
        const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
        if (!canonical.isEmpty()) {
            QString result = canonical;
            // The tail was collected deepest part first, so it is put back in reverse. If /a/b
            // links to /x and c is missing, /a/b/c/d leaves the tail [d, c] and gives /x/c/d.
            for (auto it = tail.crbegin(); it != tail.crend(); ++it)
                result = _join_path(result, *it);
            return result;
        }
        const int slash = head.lastIndexOf(u'/');
        // No parent is left to try, so the cleaned path is returned without any link followed.
        if (slash <= 0)
            return absolute;
        tail.append(head.mid(slash + 1));
        head = head.left(slash);
    }
}

bool _path_is_under(const QString &child, const QString &parent, PathRule rule)
{
    if (child.isEmpty() || parent.isEmpty())
        return false;
    const QString c = _path_identity_key(_resolve_path(child), rule);
    const QString p = _path_identity_key(_resolve_path(parent), rule);
    const QChar sep = rule == PathRule::Windows ? u'\\' : u'/';
    const QStringList cp = c.split(sep, Qt::SkipEmptyParts);
    const QStringList pp = p.split(sep, Qt::SkipEmptyParts);
    // Both keys are absolute, so the root is the same; compare whole components.
    if (cp.size() < pp.size())
        return false;
    // Whole parts are compared because a text prefix would mislead: "/data/pack2" begins with
    // "/data/pack" but does not lie in it. Equal paths pass, so a folder counts as under itself.
    for (qsizetype i = 0; i < pp.size(); ++i) {
        if (cp.at(i) != pp.at(i))
            return false;
    }
    return true;
}

QString _join_path(const QString &base, const QString &name)
{
    if (base.isEmpty())
        return name;
    if (base.endsWith(u'/') || base.endsWith(u'\\'))
        return base + name;
    return base + u'/' + name;
}

} // namespace purlo
