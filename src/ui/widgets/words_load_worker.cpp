/*
 * Parses the words file in run() and turns each exception into a failed signal.
 */
#include "ui/widgets/words_load_worker.h"

#include <QFileInfo>

namespace purlo {

WordsLoadWorker::WordsLoadWorker(const QString &path) : path(path)
{
    // Registration lets a queued connection carry the groups to a receiver in another thread.
    qRegisterMetaType<WordGroups>();
}

void WordsLoadWorker::run()
{
    WordGroups words;
    try {
        if (QFileInfo::exists(path))
            words = parse_words_by_language(path);
    } catch (const std::exception &e) {
        emit failed(QString::fromStdString(e.what()));
        return;
    } catch (...) {
        emit failed(QStringLiteral("Unknown error"));
        return;
    }
    emit loaded(words);
}

} // namespace purlo
