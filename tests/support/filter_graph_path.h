#pragma once

#include <QString>

namespace purlo::test {

// A path written as a filter option's value inside a filter graph, e.g.
// "metadata=mode=print:file=" + graph_path_value(p). The graph parser and then
// the option parser each take one level of escaping off, so a Windows drive's
// colon ("C:/...") or a quote in a folder name reaches the filter intact.
QString graph_path_value(const QString &path);

} // namespace purlo::test
