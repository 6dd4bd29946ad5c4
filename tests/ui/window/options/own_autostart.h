#pragma once

// The start-with-the-system entry put aside for a test, and what a test does
// to it. Linux: the XDG autostart entry under the config folder the test
// set. Windows: the per-user Run value, in a registry branch of the test's
// own that stands in for the user's for as long as the object lives.

#include "own_user_registry.h"

#include <QString>

namespace purlo::test::options {

class OwnAutostart
{
public:
    // `config_dir`: the XDG config folder the test set (Linux only).
    explicit OwnAutostart(const QString &config_dir);
    ~OwnAutostart();
    OwnAutostart(const OwnAutostart &) = delete;
    OwnAutostart &operator=(const OwnAutostart &) = delete;

    bool exists() const;
    // An entry as an earlier start left it.
    void add() const;
    // The entry cannot be written or removed: a file where its folder should
    // be; on Windows a Run key that may only be read.
    void block() const;

private:
    QString config_dir_;
    OwnUserRegistry registry_;
};

} // namespace purlo::test::options
