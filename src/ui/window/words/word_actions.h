#pragma once

// The word-list actions: editing and adding custom words files, the detection language label.

#include <QObject>
#include <QString>

#include <memory>

namespace purlo {

class MainWindow;
class WordsEditorPrompts;

class WordActions : public QObject
{
    Q_OBJECT
public:
    explicit WordActions(MainWindow &w);
    ~WordActions() override;

public slots:
    void edit_words();
    void add_words_file();
    void _update_detection_language_label();

private:
    // The words file and word-timing mode, as the options feature keeps them.
    QString _words_file_setting_path() const;
    QString _effective_word_timing_mode() const;

    MainWindow &w_;
    std::unique_ptr<WordsEditorPrompts> editor_prompts_;
};

} // namespace purlo
