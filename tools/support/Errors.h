// The errors chart-host and check report by their type: the first three
// with exit status 2, OutputError with the status its caller gives it.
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

// A plug-in module that could not be loaded because its own code failed as
// it loaded (a static initialiser threw). Exit status 2, as for any module
// that cannot be loaded.
class LoadError : public std::runtime_error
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

// An output that cannot be made, written or put in place (OutputFiles), with
// the path and the system's reason and, once some targets were replaced,
// which. chart-host gives it exit status 1, as for a failed run: the run went
// through but its results did not arrive; so does check for its JSON report
// once the checks have run. Before they run, a report file that cannot be
// made is to check a file it cannot use: exit status 2, as an InputError.
class OutputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace charthost
