/*
 * Decides whether an ending belongs to the plug-in, puts it into words and ends the process.
 * PluginStageScope records what the plug-in is doing in the atomics below; SayPluginEnding reads
 * them when an ending arrives, writes the message and then cleans up. EndForThePlugin adds the
 * exit status, and returns to its caller when the ending is not the plug-in's. Until
 * InstallPluginEndings has run, no ending counts as the plug-in's.
 */
#include "tools/support/PluginEndings.h"

#include "tools/support/SignalCleanup.h"

#include <atomic>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

namespace charthost {
namespace {

// Atomics, because a signal handler or another thread may read these while a scope changes them.
std::atomic<bool> g_installed{false};
std::atomic<int> g_stage{static_cast<int>(PluginStage::None)};
std::atomic<const volatile std::int32_t*> g_curBar{nullptr};
std::atomic<std::int32_t> g_from{-1};
// One ending is said: a second (a crash in an atexit handler) only ends.
std::atomic<bool> g_ending{false};

// A fixed buffer, filled without allocating: the ending may be a signal's.
class Message
{
public:
    Message& operator<<(const char* text)
    {
        // Stops one short of the buffer's end: text_ starts zeroed and its last byte is not
        // written, so the text stays terminated and a longer message is cut.
        for (; *text != '\0' && size_ + 1 < sizeof text_; ++text) {
            text_[size_++] = *text;
        }
        return *this;
    }
    Message& operator<<(std::int64_t number)
    {
        char digits[24];
        int n = 0;
        const bool negative = number < 0;
        // Negating as unsigned also works for the lowest int64_t, whose magnitude no int64_t can
        // hold. The digits are gathered backwards: -42 is stored as 2, 4, - and copied out from
        // the last.
        std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) {
            digits[n++] = '-';
        }
        while (n > 0 && size_ + 1 < sizeof text_) {
            text_[size_++] = digits[--n];
        }
        return *this;
    }
    void Write() const { detail::WriteStandardError(text_, size_); }
    const char* Text() const { return text_; } // always ends in '\0'

private:
    char text_[512] = {};
    std::size_t size_ = 0;
};

void SayWhere(Message& message)
{
    switch (static_cast<PluginStage>(g_stage.load())) {
    case PluginStage::Loading:
        message << "while it loaded (its static initialisers or DllMain)";
        break;
    case PluginStage::Executing: {
        message << "in Execute from bar " << g_from.load();
        if (const volatile std::int32_t* bar = g_curBar.load()) {
            message << ", computing bar " << static_cast<std::int64_t>(*bar);
        }
        break;
    }
    case PluginStage::Loaded:
        message << "between its calls (from a thread of its own)";
        break;
    case PluginStage::Unloading:
        message << "as it unloaded (its static destructors or DllMain), after the run";
        break;
    case PluginStage::None:
        break;
    }
}

[[noreturn]] void OnTerminate()
{
    const std::string words = CurrentExceptionWords();
    const std::string how = words.empty()
                                ? "std::terminate was called, with no exception"
                                : "an exception nothing caught reached std::terminate: " + words;
    EndForThePlugin(how.c_str());
    // chart-host's own: as the default handler ends.
    Message message;
    message << "chart-host: " << how.c_str() << "\n";
    message.Write();
    std::abort();
}

} // namespace

std::string CurrentExceptionWords()
{
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return {};
    }
    // Rethrowing gives access to the exception behind the pointer. Once the inner handler is left,
    // the caller's exception is the current one again, which __cxa_current_exception_type below
    // relies on.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    std::string type = "of unknown type";
#if defined(__GNUC__)
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = -1;
        // The demangled name is allocated with malloc and is freed here once copied; after a
        // failure the mangled name is used, and freeing null does nothing.
        char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        type = "of type " + std::string(status == 0 && name != nullptr ? name : info->name());
        std::free(name);
    }
#endif
    return "an exception " + type + ", which is no std::exception";
}

void InstallPluginEndings()
{
    std::set_terminate(OnTerminate);
    detail::InstallSystemEndings();
    g_installed = true;
}

PluginStageScope::PluginStageScope(PluginStage stage, const volatile std::int32_t* curBar,
                                   std::int32_t from)
    : stage_(static_cast<PluginStage>(g_stage.load())), curBar_(g_curBar.load()),
      from_(g_from.load())
{
    // The stage is set last, so whoever sees the new stage finds its bar in place; the destructor
    // puts the old stage back first, while this scope's bar is still set. What `curBar` points to
    // must outlive the scope, and after Keep it must last as long as the process.
    g_curBar = curBar;
    g_from = from;
    g_stage = static_cast<int>(stage);
}

PluginStageScope::~PluginStageScope()
{
    if (kept_) {
        return;
    }
    g_stage = static_cast<int>(stage_);
    g_curBar = curBar_;
    g_from = from_;
}

bool InForkedCopy()
{
    return detail::Forked();
}

bool SayPluginEnding(const char* how)
{
    if (!g_installed.load() || static_cast<PluginStage>(g_stage.load()) == PluginStage::None ||
        InForkedCopy()) {
        return false;
    }
    // exchange lets one caller through even when two threads end at once. The others still get
    // true, so they go on to end the process, without a second message or clean-up.
    if (!g_ending.exchange(true)) {
        Message message;
        message << "chart-host: the plug-in ended the process ";
        SayWhere(message);
        message << ": " << how << "\n";
        message.Write();
        CleanUpNow();
    }
    return true;
}

void EndForThePluginCall(const char* function, int status)
{
    // Built in a buffer on the stack, as a signal handler may not allocate; the text need only
    // last for the call below.
    Message how;
    how << "it called " << function << "(" << static_cast<std::int64_t>(status) << ")";
    EndForThePlugin(how.Text());
}

void EndForThePlugin(const char* how)
{
    const bool loading = static_cast<PluginStage>(g_stage.load()) == PluginStage::Loading;
    if (SayPluginEnding(how)) {
        detail::EndWithoutExitCode(loading ? 2 : 1); // a module that did not load: 2
    }
}

} // namespace charthost
