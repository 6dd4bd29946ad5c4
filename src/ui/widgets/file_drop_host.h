#pragma once

// Where the video view sends dropped files: handed to the view by the
// window, absent in a bare view (then a drop goes nowhere).

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace purlo {

class FileDropHost
{
public:
    virtual ~FileDropHost() = default;

    // The existing local paths among the URLs, in their order.
    virtual QStringList paths_from_urls(const QList<QUrl> &urls) = 0;
    // drop_target is "single" or "batch".
    virtual void handle_dropped_files(const QStringList &paths, const QString &drop_target) = 0;
};

} // namespace purlo
