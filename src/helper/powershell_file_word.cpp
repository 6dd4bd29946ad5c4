/*
 * Escapes in one pass, so a[1].ps1 becomes a`[1`].ps1 and a lone backtick is doubled.
 */
#include "powershell_file_word.h"

namespace purlo::helper {

QString _powershell_file_word(const QString &script)
{
    QString out;
    out.reserve(script.size());
    for (const QChar c : script) {
        if (c == u'[' || c == u']' || c == u'`')
            out += u'`';
        out += c;
    }
    return out;
}

} // namespace purlo::helper
