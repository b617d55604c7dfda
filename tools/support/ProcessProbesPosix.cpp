/*
 * Reads back what POSIX, glibc and Linux's /proc report of this process and the calling thread, in
 * forms that two readings can be compared by. Nearly everything here only looks:
 * SetEnvironmentEntry and KeptSignals::Restore are the two that set anything. The environment
 * functions work straight on `environ` without a lock, in pairs: one takes a reading, the other
 * checks it against the present without building a second one. SystemProcessItems gathers the many
 * small facts, using the helpers above it to read and split /proc files. The signals' names and
 * the namespaces' names are worked out once and reused by later calls.
 */
#include "tools/support/ProcessProbes.h"

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <link.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// POSIX leaves this declaration to the program. The pointer itself can be null, as after glibc's
// clearenv, so each walk below tests it before the entry it points at.
extern char** environ;

namespace charthost {

void EnvironmentText(std::string& into)
{
    into.clear();
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        // The added 1 copies the entry's own '\0' as well: "A=1" and "B=" become 7 bytes, 4 and 3.
        // EnvironmentIs relies on that separator to step from entry to entry.
        into.append(*at, std::strlen(*at) + 1);
    }
}

bool EnvironmentIs(const std::string& text)
{
    // Offset in `text` of the next entry to match; everything before it has matched the
    // environment so far, in order.
    std::size_t at = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // strncmp stops at the entry's end, which may come before the text's.
        const std::size_t left = text.size() - at;
        // Nothing left means that the environment has more entries than the text. Otherwise the
        // two must also end together: "A=1" against "A=12" differs where one has '\0' and the
        // other '2'.
        if (left == 0 || std::strncmp(*entry, text.data() + at, left) != 0) {
            return false;
        }
        // Steps over the matched entry and its '\0': for "A=1" and "B=2" the offset goes 0, 4, 8,
        // and 8 is the text's size.
        at += std::strlen(text.data() + at) + 1;
    }
    // Entries left over in the text mean that some were removed since. An empty text matches an
    // empty environment.
    return at == text.size();
}

bool EnvironmentAddressesAre(const std::vector<const void*>& addresses)
{
    std::size_t i = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry, ++i) {
        // The size is tested first, so that an environment which has grown never reads past the
        // end of the vector.
        if (i == addresses.size() || addresses[i] != *entry) {
            return false;
        }
    }
    // A table that has become shorter matches up to its end and is told apart only here.
    return i == addresses.size();
}

std::optional<std::vector<const void*>> EnvironmentAddresses()
{
    std::vector<const void*> addresses;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        addresses.push_back(*entry);
    }
    // An empty environment gives an empty vector, not nullopt, which callers take to mean that
    // addresses cannot be had.
    return addresses;
}

std::optional<SignalMask> BlockedSignals()
{
    static_assert(sizeof(sigset_t) <= sizeof(SignalMask::bytes), "SignalMask holds a sigset_t");
    // Zeroed whole: sigemptyset and the kernel touch only the words that
    // hold signals, and the rest would be compared too.
    sigset_t set;
    std::memset(&set, 0, sizeof set);
    sigemptyset(&set);
    // With no new set given, SIG_BLOCK is ignored and the call only writes out the present mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    SignalMask mask;
    std::memcpy(mask.bytes.data(), &set, sizeof set);
    return mask;
}

std::vector<int> SignalMask::Signals() const
{
    sigset_t set;
    // Undoes the copy in BlockedSignals: the bytes are a sigset_t's own layout, so they mean
    // something only to the same C library.
    std::memcpy(&set, bytes.data(), sizeof set);
    std::vector<int> blocked;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&set, sig) == 1) {
            blocked.push_back(sig);
        }
    }
    return blocked;
}

std::vector<SignalHandler> SignalHandlers()
{
    std::vector<SignalHandler> handlers;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        // A null new action makes sigaction a pure read. SIGKILL and SIGSTOP can never be caught,
        // and numbers that the C library refuses, such as those glibc keeps for its threads, are
        // passed over by the failing call.
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &action) != 0) {
            continue;
        }
        // The two members may share storage, and SA_SIGINFO tells which of them was set.
        const void* handler = (action.sa_flags & SA_SIGINFO) != 0
                                  ? reinterpret_cast<void*>(action.sa_sigaction)
                                  : reinterpret_cast<void*>(action.sa_handler);
        // strsignal looks each name up in the messages' catalogue.
        static const std::vector<std::string> names = [] {
            // Indexed by signal number, so slot 0 stays empty. Each name is copied into a string
            // at once, as strsignal may reuse its buffer on the next call.
            std::vector<std::string> all(NSIG);
            for (int n = 1; n < NSIG; ++n) {
                const char* name = strsignal(n);
                all[static_cast<std::size_t>(n)] = name != nullptr ? name : "?";
            }
            return all;
        }();
        // SA_RESTORER is the C library's own, added to every handler it sets.
        handlers.push_back(SignalHandler{sig, names[static_cast<std::size_t>(sig)], handler,
                                         static_cast<int>(action.sa_flags & ~0x04000000)});
    }
    return handlers;
}

const void* EnvironmentTable()
{
    // This is the table's address, not its contents. It can also move without a library's doing,
    // when setenv needs room for one more entry.
    return environ;
}

bool SetEnvironmentEntry(const std::string& name, const std::optional<std::string>& value)
{
    // The 1 lets setenv overwrite an existing value. An empty value sets the variable to nothing
    // rather than removing it, removing an absent one succeeds, and a name that is empty or
    // contains '=' is refused.
    return (value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str())) == 0;
}

// Defined here so that the header needs no signal types. The actions are kept whole, with flags
// and mask, because Restore hands them back to sigaction as they are.
struct KeptSignals::Kept
{
    std::vector<std::pair<int, struct sigaction>> actions;
    sigset_t mask;
};

KeptSignals::KeptSignals()
{
    auto kept = std::make_unique<Kept>();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action
        {
        };
        // Only signals whose action could be read are kept, so Restore touches no others.
        if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &action) == 0) {
            kept->actions.emplace_back(sig, action);
        }
    }
    sigemptyset(&kept->mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &kept->mask);
    kept_ = std::move(kept);
}

// Defaulted here and not in the header, because unique_ptr can delete a Kept only where the type
// is complete.
KeptSignals::~KeptSignals() = default;

// Works in three steps whose order matters: look for pending signals, put the handlers back, and
// only then the mask. Were the mask first, a signal let through in between would run a handler
// that is about to be replaced.
bool KeptSignals::Restore() const
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int sig = 1; sig < NSIG; ++sig) {
        // A pending SIGUSR1 that the kept mask also blocks does no harm and the loop goes on; one
        // that the kept mask leaves open makes Restore refuse before it has changed anything.
        if (sigismember(&pending, sig) == 1 && sigismember(&kept_->mask, sig) != 1) {
            return false;
        }
    }
    for (const auto& [sig, action] : kept_->actions) {
        sigaction(sig, &action, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &kept_->mask, nullptr);
    return true;
}

namespace {

// A descriptor's flags in words: how it was opened (the access mode and
// the flags a process may change with fcntl) and whether it closes on exec.
std::string DescriptorFlagWords(int status, int descriptor)
{
    // A failed fcntl gives -1, which has every bit set and would otherwise read as every flag at
    // once.
    if (status < 0) {
        return "flags unreadable";
    }
    // The access mode is a small number within the flags, not a bit for each mode, so it is masked
    // out and compared whole.
    const int access = status & O_ACCMODE;
    std::string words = access == O_RDONLY   ? "read-only"
                        : access == O_WRONLY ? "write-only"
                                             : "read-write";
    // O_SYNC contains O_DSYNC's bit on Linux, so only its remaining bit is tested, and a file
    // opened with O_SYNC shows both words. O_WRONLY with O_APPEND and close-on-exec reads
    // "write-only, append, closed on exec".
    const std::pair<int, const char*> named[] = {
        {O_APPEND, "append"},
        {O_NONBLOCK, "non-blocking"},
        {O_ASYNC, "signal-driven"},
        {O_DSYNC, "synchronous data"},
        {O_SYNC & ~O_DSYNC, "synchronous"},
#if defined(O_DIRECT)
        {O_DIRECT, "direct"},
#endif
#if defined(O_NOATIME)
        {O_NOATIME, "no access time"},
#endif
    };
    for (const auto& [flag, name] : named) {
        // A flag of 0 would match every status; the masked O_SYNC is 0 where the system gives it
        // the same value as O_DSYNC.
        if (flag != 0 && (status & flag) == flag) {
            words += std::string(", ") + name;
        }
    }
    return words + ((descriptor & FD_CLOEXEC) != 0 ? ", closed on exec" : ", kept on exec");
}

} // namespace

std::vector<OpenDescriptor> OpenDescriptors()
{
    std::vector<OpenDescriptor> open;
    if (DIR* folder = opendir("/proc/self/fd")) {
        // The listing needs a descriptor of its own, which shows up in the folder and would
        // otherwise differ from the state the caller asked about.
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
                continue;
            }
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            // readlink adds no '\0' and cuts a longer target to the 511 bytes offered. On failure
            // it gives -1, which becomes an empty target below.
            const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            // O_NONBLOCK or O_APPEND set on a descriptor of the host's, and
            // close-on-exec: the host's later writes and children see them.
            const int fd = std::atoi(entry->d_name);
            const int status = fcntl(fd, F_GETFL);
            const int descriptor = fcntl(fd, F_GETFD);
            std::string flags = DescriptorFlagWords(status, descriptor);
#if defined(F_GETPIPE_SZ)
            // A pipe's capacity can be changed through any descriptor of it, and neither the
            // target nor the flags would show that.
            if (length > 0 && std::strncmp(target, "pipe:", 5) == 0) {
                flags += ", pipe of " + std::to_string(fcntl(fd, F_GETPIPE_SZ)) + " bytes";
            }
#endif
            open.push_back(OpenDescriptor{
                entry->d_name, length > 0 ? std::string(target, length) : std::string(), flags});
        }
        closedir(folder);
    }
    return open;
}

std::optional<std::size_t> HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::nullopt;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // The first counts what is allocated inside malloc's arenas, the second the large blocks that
    // were given a mapping of their own; either alone would miss allocations of the other sort.
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

std::optional<double> ThreadCpuSeconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return std::nullopt;
    }
    // For example, 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::optional<std::vector<std::uint64_t>> ThreadIds()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> ids;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ids.push_back(std::strtoull(entry->d_name, nullptr, 10));
        }
    }
    closedir(tasks);
    // Sorted as numbers, so two readings of the same threads are equal whatever order the folder
    // lists them in.
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

// A small file of /proc whole, or none when it cannot be read: `path`
// from the folder `at` (a descriptor of /proc/self or /proc/thread-self,
// which spares the walk through the link on each file).
std::optional<std::string> ProcFile(int at, const char* path)
{
    // A folder that failed to open passes -1 here, and openat then fails for the relative path, so
    // the caller sees an unreadable file. Close-on-exec keeps the descriptor from a child that
    // another thread starts meanwhile.
    const int fd = openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // One read may return only part of a /proc file, so it goes on until 0. An error also ends the
    // loop, and the text read up to then is returned.
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // Drops the line end or '\0' that some of these files finish with. A file with nothing in it
    // gives an empty string, which is not the same as none.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The status fields that move with the process's own work: memory
// counters (the memory row's), the scheduler's counts, the state of the
// thread reading it, the table of descriptors' size (which only grows), and
// the threads (compared by their ids) and the queued signals' count; and
// those read better elsewhere: the signals blocked, ignored and caught
// (the thread's mask and each signal's handler).
bool LeftOut(const std::string& field)
{
    static const char* const moving[] = {"SigBlk",
                                         "SigIgn",
                                         "SigCgt",
                                         "State",
                                         "Threads",
                                         "SigQ",
                                         "FDSize",
                                         "TracerPid",
                                         "PPid",
                                         "VmPeak",
                                         "VmSize",
                                         "VmHWM",
                                         "VmRSS",
                                         "RssAnon",
                                         "RssFile",
                                         "RssShmem",
                                         "VmData",
                                         "VmStk",
                                         "VmExe",
                                         "VmLib",
                                         "VmPTE",
                                         "VmSwap",
                                         "HugetlbPages",
                                         "voluntary_ctxt_switches",
                                         "nonvoluntary_ctxt_switches",
                                         "CoreDumping"};
    // The whole name must match, so a field not listed, such as VmLck or one that a newer kernel
    // adds, is reported.
    return std::find_if(std::begin(moving), std::end(moving),
                        [&](const char* m) { return field == m; }) != std::end(moving);
}

// A status line's set of signals (hexadecimal, signal n at bit n - 1)
// without those the C library keeps for its threads below SIGRTMIN, which
// it sets up itself as threads come and go.
std::string WithoutLibrarySignals(const std::string& hex)
{
    char* end = nullptr;
    unsigned long long set = std::strtoull(hex.c_str(), &end, 16);
    // Text that is no hexadecimal number, or has more than the 16 digits of a 64-bit set, is
    // returned as it came.
    if (end == hex.c_str() || hex.size() > 16) {
        return hex;
    }
    // SIGRTMIN is asked at run time. With glibc's usual 34 this clears signals 32 and 33, bits 31
    // and 32, so "0000000180000000" becomes sixteen zeros.
    for (int sig = 32; sig < SIGRTMIN && sig <= 64; ++sig) {
        set &= ~(1ull << (sig - 1));
    }
    char text[24];
    // Padded to the width it had, so that a set from which nothing was cleared keeps its digits.
    std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(hex.size()), set);
    return text;
}

void Add(std::vector<ProcessItem>& items, std::string name, std::string value,
         ProcessItem::Kind kind = ProcessItem::Kind::Setting)
{
    items.push_back(ProcessItem{std::move(name), std::move(value), kind});
}

std::string Number(long long value)
{
    return std::to_string(value);
}

// Where the link `path` in the folder `at` leads; "?" when unreadable.
std::string ProcLink(int at, const char* path)
{
    char target[512];
    const ssize_t length = readlinkat(at, path, target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
}

// An open folder of /proc, closed with it.
struct ProcFolder
{
    // On failure fd stays -1. Nobody has to test for it: ProcFile then gives none, ProcLink gives
    // "?", and the destructor closes nothing.
    explicit ProcFolder(const char* path) : fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~ProcFolder()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    ProcFolder(const ProcFolder&) = delete;
    ProcFolder& operator=(const ProcFolder&) = delete;
    const int fd;
};

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The <= yields the piece after the last line break too, so "a\n" gives "a" and "", and an
    // empty text one empty line. The callers skip lines without the separator they look for.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

// No source is required: a file that cannot be read just adds no items, while links and prctl
// settings say "?" or "unreadable". Names must stay the same from call to call, since readings are
// matched by them; what varies belongs in the value, except for Held items, which are named by
// address or process id.
std::vector<ProcessItem> SystemProcessItems()
{
    std::vector<ProcessItem> items;
    const ProcFolder self("/proc/self");
    // The link is resolved when opened, so this folder is the calling thread's own, whichever
    // thread runs the function.
    const ProcFolder thread("/proc/thread-self");
    // The calling thread's status holds the process's too (its ids,
    // capabilities, umask, signal dispositions, seccomp, no_new_privs) and
    // the thread's own (blocked signals, CPUs allowed).
    if (const auto status = ProcFile(thread.fd, "status")) {
        for (const std::string& line : Lines(*status)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || LeftOut(line.substr(0, colon))) {
                continue;
            }
            std::size_t value = line.find_first_not_of(" \t", colon + 1);
            // A field with nothing after its colon gets an empty value instead of an out-of-range
            // substr.
            value = value == std::string::npos ? line.size() : value;
            std::string field = line.substr(value);
            // After LeftOut has dropped the others, these are the sets of pending signals, SigPnd
            // and ShdPnd.
            if (line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd", 0) == 0) {
                field = WithoutLibrarySignals(field);
            }
            Add(items, "the process status field " + line.substr(0, colon), field);
        }
    }
    if (const auto limits = ProcFile(self.fd, "limits")) {
        for (const std::string& line : Lines(*limits)) {
            // "Max open files            1024                 1048576              files"
            const std::size_t gap = line.find("  ");
            if (gap == std::string::npos || line.rfind("Limit", 0) == 0) {
                continue;
            }
            // "1024 soft, 1048576 hard, files": the columns without their padding.
            std::vector<std::string> columns;
            for (std::size_t at = line.find_first_not_of(' ', gap); at != std::string::npos;) {
                // For the last column end is npos: substr then takes the rest of the line, and the
                // loop stops.
                const std::size_t end = line.find(' ', at);
                columns.push_back(line.substr(at, end - at));
                at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
            }
            std::string value;
            const char* const labels[] = {" soft", " hard", ""};
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // The third column is the unit and gets no label. A limit without a unit has two
                // columns and ends after "hard".
                value += (c == 0 ? "" : ", ") + columns[c] + (c < 3 ? labels[c] : "");
            }
            Add(items, "the resource limit " + line.substr(0, gap), value);
        }
    }
    // Scheduling, from the thread's stat: priority, nice, real-time priority
    // and policy (fields 18, 19, 40 and 41, after the name in parentheses).
    if (const auto stat = ProcFile(thread.fd, "stat")) {
        // The last ')' is searched for because the name may itself contain spaces and parentheses.
        // Two characters further on starts field 3, the first one kept.
        const std::size_t name = stat->rfind(')');
        std::vector<std::string> fields;
        std::size_t at = name == std::string::npos ? stat->size() : name + 2;
        while (at < stat->size()) {
            const std::size_t end = std::min(stat->find(' ', at), stat->size());
            fields.push_back(stat->substr(at, end - at));
            at = end + 1;
        }
        // Takes the field numbers of the stat file: field 18 is fields[15]. A number past the end
        // gives an empty string.
        const auto field = [&](std::size_t n) {
            return n - 3 < fields.size() ? fields[n - 3] : "";
        };
        Add(items, "the calling thread's scheduling (priority, nice, real-time priority, policy)",
            field(18) + ", " + field(19) + ", " + field(40) + ", " + field(41));
    }
    const struct
    {
        int at;
        const char* path;
        const char* name;
    } files[] = {
        {self.fd, "comm", "the process's name"},
        {thread.fd, "comm", "the calling thread's name"},
        {self.fd, "timers", "the process's POSIX timers"},
        {self.fd, "personality", "the process's personality"},
        {self.fd, "oom_score_adj", "the process's out-of-memory score adjustment"},
        {self.fd, "coredump_filter", "the process's core dump filter"},
        {self.fd, "cgroup", "the process's control groups"},
        {self.fd, "attr/current", "the process's security label"},
    };
    for (const auto& file : files) {
        if (auto text = ProcFile(file.at, file.path)) {
            // Some of these files have a line for each entry, and the value is to stay on one line
            // when it is worded.
            std::replace(text->begin(), text->end(), '\n', ';');
            Add(items, file.name, *text);
        }
    }
    // Shared memory left attached (System V's, or a POSIX object mapped):
    // what a host never maps itself.
    if (const auto maps = ProcFile(self.fd, "maps")) {
        for (const std::string& line : Lines(*maps)) {
            // A mapping's path starts after a space with '/', so anonymous mappings and names in
            // brackets such as "[heap]" are passed over.
            const std::size_t path = line.find(" /");
            if (path != std::string::npos && (line.find("/SYSV", path) != std::string::npos ||
                                              line.compare(path + 1, 9, "/dev/shm/") == 0)) {
                // Named by its start address, the part before '-', so the same object mapped twice
                // gives two items.
                Add(items, "the shared memory mapped at " + line.substr(0, line.find('-')),
                    line.substr(path + 1), ProcessItem::Kind::Held);
            }
        }
    }
    Add(items, "the process's root folder", ProcLink(self.fd, "root"));
    // Every namespace the kernel has: a module that unshares one (a user
    // namespace needs no privilege) moves the whole process.
    static const std::vector<std::string> spaces = [] {
        std::vector<std::string> names;
        if (DIR* folder = opendir("/proc/self/ns")) {
            while (const dirent* entry = readdir(folder)) {
                if (entry->d_name[0] != '.') {
                    names.push_back(entry->d_name);
                }
            }
            closedir(folder);
        }
        std::sort(names.begin(), names.end());
        return names;
    }();
    for (const std::string& space : spaces) {
        // Only the names are kept between calls; where each link leads is read anew, as that is
        // what changes when a namespace is left.
        Add(items, "the " + space + " namespace", ProcLink(self.fd, ("ns/" + space).c_str()));
    }
    // Child processes, also ended ones not yet waited for: each thread's.
    if (DIR* tasks = opendir("/proc/self/task")) {
        std::vector<std::string> children;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            // The kernel lists under each thread only the children which that thread started, so
            // all threads are asked. A thread that ends meanwhile, or a kernel without this file,
            // gives none and is skipped.
            const std::string path = std::string("task/") + entry->d_name + "/children";
            if (const auto text = ProcFile(self.fd, path.c_str())) {
                std::size_t at = 0;
                while (at < text->size()) {
                    const std::size_t end = std::min(text->find(' ', at), text->size());
                    // The list has a space after each id, so empty pieces are dropped: "12 34 "
                    // gives "12" and "34".
                    if (end > at) {
                        children.push_back(text->substr(at, end - at));
                    }
                    at = end + 1;
                }
            }
        }
        closedir(tasks);
        // Sorted as text, which is enough to make the order independent of the threads' order.
        std::sort(children.begin(), children.end());
        for (const std::string& child : children) {
            Add(items, "child process " + child, "running or not waited for",
                ProcessItem::Kind::Held);
        }
    }
    // prctl's settings of the process and the calling thread.
    const int settings[][2] = {
        {PR_GET_DUMPABLE, 0},     {PR_GET_PDEATHSIG, 1},  {PR_GET_CHILD_SUBREAPER, 1},
        {PR_GET_KEEPCAPS, 0},     {PR_GET_TIMERSLACK, 0}, {PR_GET_SECUREBITS, 0},
        {PR_GET_THP_DISABLE, 0},  {PR_GET_TSC, 1},        {PR_MCE_KILL_GET, 0},
        {PR_GET_NO_NEW_PRIVS, 0},
    };
    const char* const settingNames[] = {"dumpable",
                                        "parent-death signal",
                                        "child subreaper",
                                        "keep capabilities",
                                        "timer slack (the calling thread's)",
                                        "secure bits",
                                        "transparent huge pages disabled",
                                        "time stamp counter",
                                        "machine-check kill policy",
                                        "no new privileges"};
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        int out = 0;
        // Unused arguments are passed as 0 because some of these options refuse any other value.
        const long got = settings[i][1] != 0 ? prctl(settings[i][0], &out, 0, 0, 0)
                                             : prctl(settings[i][0], 0, 0, 0, 0);
        const long value = settings[i][1] != 0 ? out : got;
        // The return value decides about failure in both forms, as `out` would still be 0 and look
        // like a setting.
        Add(items, std::string("the prctl setting ") + settingNames[i],
            got < 0 ? "unreadable" : Number(value));
    }
    // Interval timers: whether armed and their interval, never the time
    // left, which runs down by itself.
    const int timers[] = {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF};
    const char* const timerNames[] = {"real (alarm)", "virtual", "profiling"};
    for (std::size_t i = 0; i < 3; ++i) {
        itimerval timer{};
        getitimer(timers[i], &timer);
        // A timer is disarmed when its time left is zero in both parts. An armed one repeating
        // every 1.5 s reads "armed, interval 1 s 500000 us".
        const bool armed = timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
        Add(items, std::string("the ") + timerNames[i] + " interval timer",
            std::string(armed ? "armed" : "not armed") + ", interval " +
                Number(timer.it_interval.tv_sec) + " s " + Number(timer.it_interval.tv_usec) +
                " us");
    }
    stack_t alternate{};
    // With no new stack given, this only reads the present one.
    sigaltstack(nullptr, &alternate);
    char words[96];
    std::snprintf(words, sizeof words, "at %p, %zu bytes, flags %d", alternate.ss_sp,
                  static_cast<std::size_t>(alternate.ss_size), alternate.ss_flags);
    Add(items, "the calling thread's signal stack (sigaltstack)", words);
#if defined(SYS_ioprio_get)
    // glibc has no wrapper for this call; the 0 stands for the caller.
    Add(items, "the I/O priority", Number(syscall(SYS_ioprio_get, 1 /* a process */, 0)));
#endif
    Add(items, "the process group and session", Number(getpgrp()) + ", " + Number(getsid(0)));
    return items;
}

std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> libraries;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program is listed with an empty name and is left out, as it is no library.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            }
            // Any other value would end the walk at this library.
            return 0;
        },
        &libraries);
    std::sort(libraries.begin(), libraries.end());
    return libraries;
}

bool InLoadedLibrary(const void* address)
{
    Dl_info info{};
    // The loader looks the address up among the objects it holds and does not read the memory
    // there, so asking is fine after the library was unmapped. An address within the main program
    // also counts as found.
    return dladdr(address, &info) != 0;
}

} // namespace charthost
