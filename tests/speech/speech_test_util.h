#pragma once

// Small helpers shared by the speech tests.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable failure output for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "[\"" << list.join("\", \"").toStdString() << "\"]";
}

namespace purlo::test {

inline QJsonObject json_object(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Collects progress lines.
struct Lines
{
    QStringList lines;
    std::function<void(const QString &)> sink()
    {
        return [this](const QString &line) { lines << line; };
    }
};

} // namespace purlo::test
