// The one source of tools/support/ chosen by the compiler and processor
// rather than by the system: what it asks is theirs on every system.
#include "tools/support/BuildTarget.h"

#include <cstdlib>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace charthost {

const char* ThisMachine()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#else
    return "unknown";
#endif
}

// The library macros tested here are defined by the standard headers, so at least one of those
// must be included above. The string is a literal: callers do not free it.
const char* ThisCxxRuntime()
{
#if defined(_WIN32) && defined(__GLIBCXX__)
    return "libstdc++-6.dll";
#elif defined(_WIN32) && defined(_MSC_VER)
    return "msvcp140.dll";
#elif defined(_LIBCPP_VERSION)
    return "libc++.so.1";
#else
    return "libstdc++.so.6";
#endif
}

std::optional<std::string> Demangle(const std::string& symbol)
{
#if __has_include(<cxxabi.h>)
    int status = 0;
    // Given no buffer, __cxa_demangle allocates the result with malloc, hence std::free as the
    // deleter. The text is copied into a string before the pointer releases it.
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) {
        return std::string(demangled.get());
    }
#else
    static_cast<void>(symbol);
#endif
    return std::nullopt;
}

FpControlWords ReadFpControl()
{
    FpControlWords words;
#if defined(__x86_64__) || defined(__i386__)
    words.mxcsr = _mm_getcsr();
    // Stores the x87 control word without first waiting for pending floating-point exceptions, so
    // reading it raises none.
    __asm__ volatile("fnstcw %0" : "=m"(words.x87));
#endif
    return words;
}

void WriteFpControl(const FpControlWords& words)
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kSseStatus = 0x3Fu; // the exception flags
    // Takes the control bits from words and the six exception flags from the register as it is
    // now. With 0x1F81 saved and 0x9FA0 current, the result is 0x1F80 | 0x20 = 0x1FA0: bit 0x8000
    // is undone, the current flag 0x20 stays, and the saved flag 0x01 does not come back.
    _mm_setcsr((words.mxcsr & ~kSseStatus) | (_mm_getcsr() & kSseStatus));
    __asm__ volatile("fldcw %0" : : "m"(words.x87)); // the control word alone
#else
    (void)words;
#endif
}

} // namespace charthost
