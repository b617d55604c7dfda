// What a loaded module can change of the whole process and the system lets
// this process read back: its environment, the calling thread's blocked
// signals, the signal handlers, the open descriptors and the heap in use.
// Each call reads the state as it is now and changes nothing that another
// thread could see, except where said; the process-state and memory rows of
// check compare what these return, and word the difference themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace charthost {

// Every environment variable as "NAME=value", each followed by a '\0', in
// the system's order, written over `into`, whose storage is reused: cheap
// enough to take around every call of a module. Any thread, as long as no
// other thread changes the environment meanwhile.
void EnvironmentText(std::string& into);
// Whether the environment is now what `text` (an EnvironmentText) holds:
// on POSIX without copying it.
bool EnvironmentIs(const std::string& text);

// Where each environment entry's text lies, in the system's order, without
// reading the texts: POSIX's putenv keeps the caller's string, which may lie
// in a library unloaded since. None on Windows, whose environment is copied
// into the system's own memory, so that EnvironmentText is safe there.
std::optional<std::vector<const void*>> EnvironmentAddresses();

// Whether the environment's entries lie exactly at `addresses`, in order,
// without reading their texts (POSIX); always false on Windows, whose
// entries are copies.
bool EnvironmentAddressesAre(const std::vector<const void*>& addresses);

// Where the table of environment entries lies (POSIX's `environ`, which a
// library may point at an array of its own); none on Windows.
const void* EnvironmentTable();

// A thread's signal mask, as the system holds it: compared whole, cheaply.
struct SignalMask
{
    std::array<unsigned char, 128> bytes{};
    bool operator==(const SignalMask& o) const { return bytes == o.bytes; }
    bool operator!=(const SignalMask& o) const { return !(*this == o); }
    // The signals it blocks, by number, ascending.
    std::vector<int> Signals() const;
};

// The calling thread's signal mask; none on Windows, which has no signal
// mask. Allocates nothing.
std::optional<SignalMask> BlockedSignals();

// One signal's handler, as the process would run it.
struct SignalHandler
{
    int number = 0;
    // The system's name for the signal (strsignal, "?" where it has none);
    // empty on Windows, whose C run-time names none.
    std::optional<std::string> name;
    const void* handler = nullptr; // SIG_DFL and SIG_IGN as their values
    int flags = 0;                 // how it runs (sigaction's flags); 0 on Windows
};

// The handler of every signal a process can catch: all of them on POSIX
// (sigaction), those of the C run-time on Windows. Windows reads each by
// setting it and setting it back, so call it where no such signal can come
// meanwhile and no other thread sets one.
std::vector<SignalHandler> SignalHandlers();

// Sets the environment variable `name` to `value`, or removes it with none,
// for the whole process: the C run-time's copy and, on Windows, the
// system's as well. False when refused (a name Windows keeps for itself,
// "=C:"). Any thread, as long as no other one reads or changes the
// environment meanwhile.
bool SetEnvironmentEntry(const std::string& name, const std::optional<std::string>& value);

// Every handler SignalHandlers lists, as the system holds it (its flags and
// mask on POSIX), and the signal mask of the thread that made it, kept when
// made; Restore sets each back, unless a signal is pending that the kept
// mask would let through (it would arrive there and then): it then changes
// nothing and says false. Make it and restore on the same thread, where no
// other thread sets a handler meanwhile. Not copyable.
class KeptSignals
{
public:
    KeptSignals();
    ~KeptSignals();
    KeptSignals(const KeptSignals&) = delete;
    KeptSignals& operator=(const KeptSignals&) = delete;
    bool Restore() const;

private:
    struct Kept;
    std::unique_ptr<const Kept> kept_;
};

// One item of the process's state as the system reports it, in words: two
// readings differ where the item changed. Items are matched by name.
struct ProcessItem
{
    // How a change of the item is worded.
    enum class Kind {
        Setting, // always there: changed from one value to another
        Entry,   // a named entry that may be set or removed (an environment variable)
        Held,    // something the process holds, which may be left or let go (a child process)
    };
    std::string name; // "the resource limit Max open files"
    std::string value;
    Kind kind = Kind::Setting;
    std::string hint = {}; // why the host minds, for the words of a change: " (std::set_terminate)"
};

// What the system itself keeps for this process and the calling thread and
// reports back, beyond the items above: on Linux what /proc reports of the
// process and the thread (its status but for the counters that move with
// the process's own work, resource limits, scheduling, names, timers, child
// processes, namespaces, root, personality and the like), the prctl
// settings, interval timers, the signal stack and the I/O priority; on
// Windows the error modes, DLL folder, priorities and affinity, shutdown
// order, standard handles, console code pages and modes, the unhandled
// exception filter and the timer resolution. Read on the thread that calls
// Execute. Windows sets the exception filter and puts it back to read it,
// so call it where no other thread sets one.
std::vector<ProcessItem> SystemProcessItems();

// The libraries this process has loaded, by path, sorted.
std::vector<std::string> LoadedLibraries();

// One open descriptor of this process.
struct OpenDescriptor
{
    std::string number; // as the system lists it: "3"
    std::string target; // what it leads to ("/tmp/x", "pipe:[123]"); empty when unreadable
    std::string flags;  // its status and descriptor flags as the system reports them; may be empty
};

// The descriptors this process has open, in the system's order, without the
// one this call opens to list them (Linux: /proc/self/fd). None on Windows:
// the handle count stays 0 under Wine, asking handle by handle costs a call
// to Wine's server each (24 ms per 1,024 handles), and the system's table of
// every process's handles (NtQuerySystemInformation) crashed Wine's server
// while other processes came and went.
std::vector<OpenDescriptor> OpenDescriptors();

// The bytes of every heap of the process that are allocated now: glibc's
// malloc (mallinfo2), or on Windows every heap of the process (HeapWalk),
// as the C run-time's is not the process heap and Wine's private bytes do
// not see it. Empty where it cannot be told: another C library, or a
// sanitizer's allocator, which holds freed blocks back. Windows locks each
// heap while it walks it, so other threads' allocations wait.
std::optional<std::size_t> HeapBytesInUse();

// The CPU time the calling thread has used, user and system, in seconds:
// what load on the machine cannot stretch, unlike the wall clock. Empty when
// the system cannot tell.
std::optional<double> ThreadCpuSeconds();

// The threads this process has now, by the system's ids, ascending (Linux:
// /proc/self/task; Windows: ntdll's walk over the process's threads, else a
// Toolhelp snapshot): one that ended and another
// that began differ, where a count would not. Empty when it cannot tell.
// Any thread.
std::optional<std::vector<std::uint64_t>> ThreadIds();

// Whether `address` (code or data of a library this process loaded) still
// lies in a library the loader holds: after the library's last handle was
// closed, false once it is really gone, and true when the loader kept it
// (glibc's unique symbols or RTLD_NODELETE, a DLL that pinned itself or
// was loaded again by its own code). Any thread.
bool InLoadedLibrary(const void* address);

} // namespace charthost
