// The errors chart-host reports with exit status 2.
#pragma once

#include <stdexcept>

namespace charthost {

// Bad input, with the place named: "file:line:column: what".
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be run.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A fault of the tool's own, not of its input or of the plug-in it runs: a
// temporary file it cannot make or write, a full disk. Reported, like the
// others, with exit status 2.
class ToolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace charthost
