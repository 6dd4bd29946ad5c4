#pragma once

// The subtitle creation flow and its dialogs.

#include <QObject>

namespace purlo {

class MainWindow;

class SubtitleCreation : public QObject
{
    Q_OBJECT
public:
    explicit SubtitleCreation(MainWindow &w);

public slots:
    void _request_cancel_subtitle_create();
    void _cleanup_subtitle_create_thread(int wait_ms, bool force);

private:
    MainWindow &w_;
};

} // namespace purlo
