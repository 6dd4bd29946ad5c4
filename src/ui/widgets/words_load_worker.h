#pragma once

// Reads the custom words file away from the GUI thread for the words editor.

#include "subtitles/custom_words.h"

#include <QMetaType>
#include <QObject>
#include <QString>

Q_DECLARE_METATYPE(purlo::WordGroups)

namespace purlo {

class WordsLoadWorker : public QObject
{
    Q_OBJECT
public:
    explicit WordsLoadWorker(const QString &path);

    const QString path;

public slots:
    // Emits exactly one of the two signals; a missing file loads as no groups.
    void run();

signals:
    void loaded(const purlo::WordGroups &words);
    void failed(const QString &message);
};

} // namespace purlo
