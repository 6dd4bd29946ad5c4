#pragma once

// A failure the user can mend and is told about in a plain message (an
// unreadable source, an output folder that cannot take the files, a refused
// output path), as against a fault of the program itself.

#include <QString>

#include <stdexcept>

namespace purlo {

struct ExpectedExportFailure : std::runtime_error
{
    explicit ExpectedExportFailure(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

} // namespace purlo
