#pragma once

// The About, quick guide and Contact dialogs and the first-run prompt.

#include <QObject>

namespace purlo {

class MainWindow;

class HelpDialogs : public QObject
{
    Q_OBJECT
public:
    explicit HelpDialogs(MainWindow &w);

public slots:
    void show_help();
    void show_about();
    void contact_support();
    void _maybe_show_first_run_help();

private:
    MainWindow &w_;
};

} // namespace purlo
