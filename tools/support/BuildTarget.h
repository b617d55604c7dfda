// What this program is built for, beyond the system it runs on: the
// processor (its name as module files give it, its floating-point control
// words) and the compiler and C++ library (the run-time a module must share
// with it, the reading of C++ symbol names). Fixed when the program is
// built; every call may be made from any thread.
#pragma once

#include <optional>
#include <string>

namespace charthost {

// The machine this program is built for, as ModuleTables names it:
// "x86-64", "x86", "arm64"; "unknown" for others.
const char* ThisMachine();

// The file of the C++ run-time library this program runs on, lower-cased,
// as a module imports it: "libstdc++.so.6", "libstdc++-6.dll",
// "msvcp140.dll", "libc++.so.1".
const char* ThisCxxRuntime();

// A C++ symbol's name as its author wrote it ("formula::Close(CSysFuncBase*,
// int)"), by the C++ library's demangler; none for a name it does not
// demangle, and for every name where the library has no demangler.
std::optional<std::string> Demangle(const std::string& symbol);

// The floating-point control words of the calling thread, as the processor
// holds them, status bits included; both 0 on processors other than x86.
struct FpControlWords
{
    unsigned mxcsr = 0;     // SSE
    unsigned short x87 = 0; // x87
};
FpControlWords ReadFpControl();
// Sets the calling thread's control bits to those of `words`, leaving the
// status bits as they are; nothing on processors other than x86.
void WriteFpControl(const FpControlWords& words);

} // namespace charthost
