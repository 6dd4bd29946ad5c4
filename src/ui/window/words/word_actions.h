#pragma once

// The word-list actions: editing and adding custom words files, the detection language label.

#include <QObject>

namespace purlo {

class MainWindow;

class WordActions : public QObject
{
    Q_OBJECT
public:
    explicit WordActions(MainWindow &w);

public slots:
    void edit_words();
    void add_words_file();
    void _update_detection_language_label();

private:
    MainWindow &w_;
};

} // namespace purlo
