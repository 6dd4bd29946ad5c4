#pragma once

// Reading one top-level assignment's literal out of a Python source file
// without running Python: a scanner of strings, comments, brackets and line
// continuations, and an evaluator of literal displays only.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace purlo {

struct PyLiteralEntry;

struct PyLiteral
{
    enum class Kind { None, Bool, Int, Float, Str, Bytes, Tuple, List, Set, Dict };
    Kind kind = Kind::None;
    bool boolean = false;
    long long integer = 0;
    double real = 0.0;
    QString str;
    QByteArray bytes;
    std::vector<PyLiteral> items;        // tuple, list, set
    std::vector<PyLiteralEntry> entries; // dict, in display order

    // str() of the value as Python would print it (strings as they are).
    QString text() const;
};

// One key and value of a dict display. A type of its own, not std::pair,
// since a pair of the type being defined is not allowed by every compiler.
struct PyLiteralEntry
{
    PyLiteral first;
    PyLiteral second;
};

// Bracket nesting deeper than this is not read (as Python's parser refuses it).
inline constexpr int kPyLiteralMaxDepth = 200;

// The literal assigned by the first plain top-level assignment to `var_name`
// (a bare name target that begins a logical line at column 0); none when the
// file cannot be read or scanned, no such assignment exists, or its value is
// not a literal display.
std::optional<PyLiteral> _load_python_assignment_literal(const QString &py_path,
                                                         const QString &var_name);
// The same over source text.
std::optional<PyLiteral> python_assignment_literal_from_source(const QString &source,
                                                               const QString &var_name);

} // namespace purlo
