// The program's entry on each system, for chart-host: `main` on POSIX and
// `wmain` on Windows (linked with -municode, so that the command line comes
// as wide strings and every name arrives as typed, in any language). Both
// hand the arguments after the program's name, in UTF-8, to ProgramMain,
// which the program defines, and return what it returns.
//
// Before ProgramMain runs, descriptors 0 to 2 are held open
// (HoldStandardDescriptors), and a write to a closed pipe fails with an
// error (EPIPE) instead of ending the process with SIGPIPE, so that the
// program cleans up first and then ends as the shell's tools do
// (EndForBrokenPipe).
//
// Linked into the executable only (library ToolEntry), never into a test
// that brings its own main.
#pragma once

#include <string>
#include <vector>

namespace charthost {

int ProgramMain(const std::vector<std::string>& args);

} // namespace charthost
