#pragma once

// Windows: a registry branch of the test's own that stands in for the user's
// (HKEY_CURRENT_USER) in this process for as long as the object lives, so a
// test's Run value neither meets another test's nor outlives the test. The
// branch and all it holds go with the object. Nothing on Linux.

#include <QString>

namespace purlo::test {

class OwnUserRegistry
{
public:
    OwnUserRegistry();
    ~OwnUserRegistry();
    OwnUserRegistry(const OwnUserRegistry &) = delete;
    OwnUserRegistry &operator=(const OwnUserRegistry &) = delete;

private:
    QString branch_;
};

} // namespace purlo::test
