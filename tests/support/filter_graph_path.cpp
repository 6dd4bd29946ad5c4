#include "filter_graph_path.h"

namespace purlo::test {

QString graph_path_value(const QString &path)
{
    // Inner level, the option parser: ':' ends a value, '\' and '\'' escape.
    QString option;
    for (const QChar c : path) {
        if (c == u'\\' || c == u'\'' || c == u':')
            option += u'\\';
        option += c;
    }
    // Outer level, the graph parser: one quoted token, where only '\'' is
    // special; a quote is closed, escaped and reopened.
    option.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + option + u'\'';
}

} // namespace purlo::test
