// What the module imports, read from its import table without running it:
// a warning for each function that reaches files, the environment, the
// network, processes, threads, clocks or randomness, beyond what an empty
// module built by the same toolchain imports. A plug-in computes from the
// record alone; one that reaches further may have its reasons, so the row
// warns and never fails.
#include "tools/check/rules/Rules.h"

#include "tools/check/LoadDiagnosis.h"
#include "tools/support/BuildTarget.h"
#include "tools/support/TextPattern.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace charthost {
namespace {

// A category of what an import reaches, by function name (its readable
// name for a C++ one: "std::basic_ifstream::basic_ifstream") and by the DLL
// that exports it. C run-time names match with the leading underscores and
// the wide "w" of the Windows run-times ("_wfopen", "__iob_func").
struct Category
{
    const char* name; // as the detail names it
    const char* functions;
    const char* libraries; // PE: every import of these DLLs; null: none
};

const Category kCategories[] = {
    {"files",
     "_{0,2}w?(fopen|fopen64|fopen_s|freopen|freopen64|fdopen|fsopen|tmpfile|tmpfile64|tmpnam|"
     "tempnam|mkstemp|mkstemp64|mkostemp|mkdtemp|open|open64|__open_2|__open64_2|openat|"
     "openat64|__openat_2|sopen|sopen_s|creat|creat64|fread|fread_unlocked|__fread_chk|fwrite|"
     "fwrite_unlocked|fgets|fgets_unlocked|__fgets_chk|fgetc|getc|_IO_getc|fputc|putc|_IO_putc|"
     "fputs|fputs_unlocked|puts|putchar|getchar|gets|printf|__printf_chk|fprintf|__fprintf_chk|"
     "vprintf|__vprintf_chk|vfprintf|__vfprintf_chk|__stdio_common_vfprintf|scanf|fscanf|"
     "vfscanf|__isoc99_scanf|__isoc99_fscanf|__isoc23_scanf|__isoc23_fscanf|perror|fflush|"
     "fclose|fseek|fseeko|fseeko64|ftell|ftello|ftello64|fgetpos|fsetpos|rewind|read|__read_chk|"
     "pread|pread64|write|pwrite|pwrite64|lseek|lseek64|close|fsync|fdatasync|ftruncate|"
     "ftruncate64|truncate|stat|stat32|stat64|stat64i32|fstat|fstat64|lstat|lstat64|__xstat|"
     "__xstat64|__fxstat|__fxstat64|__lxstat|__lxstat64|statx|fstatat|fstatat64|access|"
     "faccessat|remove|rename|renameat|unlink|unlinkat|mkdir|mkdirat|rmdir|opendir|fdopendir|"
     "readdir|readdir64|closedir|scandir|chdir|fchdir|getcwd|realpath|chmod|fchmod|chown|link|"
     "symlink|readlink|findfirst|findfirst64|findnext|findnext64|iob|iob_func|acrt_iob_func)|"
     "stdin|stdout|stderr|"
     "CreateFile[AW2]?|ReadFile(Ex)?|WriteFile(Ex)?|DeleteFile[AW]|CopyFile(Ex)?[AW]|"
     "MoveFile(Ex)?[AW]|FindFirstFile(Ex)?[AW]|FindNextFile[AW]|GetFileAttributes(Ex)?[AW]|"
     "SetFileAttributes[AW]|CreateDirectory(Ex)?[AW]|RemoveDirectory[AW]|GetTempPath2?[AW]|"
     "GetTempFileName[AW]|SetFilePointer(Ex)?|GetFileSize(Ex)?|FlushFileBuffers|"
     "CreateFileMapping[AW]|[GS]etCurrentDirectory[AW]|GetStdHandle|WriteConsole[AW]|"
     "OutputDebugString[AW]|"
     "std::(basic_[io]?fstream|basic_filebuf)(::.*)?|std::filesystem::.*|std::w?(cout|cerr|clog|"
     "cin)",
     nullptr},
    {"the environment",
     "_{0,2}w?(getenv|getenv_s|secure_getenv|setenv|unsetenv|putenv|putenv_s|clearenv|dupenv_s|"
     "environ|p__environ)|"
     "getuid|geteuid|getgid|getegid|getlogin|getlogin_r|getpwnam|getpwnam_r|getpwuid|getpwuid_r|"
     "uname|gethostname|"
     "[GS]etEnvironmentVariable[AW]|GetEnvironmentStrings[AW]?|FreeEnvironmentStrings[AW]|"
     "ExpandEnvironmentStrings[AW]|GetCommandLine[AW]|"
     "Reg(Open|Create|Query|Get|Set|Enum|Delete|Load|Save|Close|Flush|Notify)\\w*|"
     "(Get|Write)(Private)?Profile\\w*|GetUserName(Ex)?[AW]|GetComputerName(Ex)?[AW]|"
     "SHGetFolderPath[AW]|SHGetKnownFolderPath",
     nullptr},
    {"the network",
     "socket|socketpair|connect|bind|listen|accept|accept4|send|sendto|sendmsg|sendmmsg|recv|"
     "recvfrom|recvmsg|recvmmsg|shutdown|getaddrinfo|freeaddrinfo|getnameinfo|gethostbyname|"
     "gethostbyname2|gethostbyname_r|gethostbyaddr|getsockopt|setsockopt|getpeername|"
     "getsockname",
     "(WS2_32|WSOCK32|MSWSOCK|WININET|WINHTTP|URLMON|IPHLPAPI|DNSAPI)\\.DLL"},
    {"processes",
     "_{0,2}w?(system|popen|pclose|getpid|(spawn|exec)[lv]p?e?)|"
     "fork|vfork|_Fork|clone|fexecve|posix_spawnp?|kill|killpg|raise|signal|sigaction|exit|_exit|"
     "_Exit|quick_exit|wait|waitpid|waitid|wait3|wait4|getppid|dlopen|dlmopen|"
     "CreateProcess(AsUser)?[AW]|ShellExecute(Ex)?[AW]|WinExec|ExitProcess|TerminateProcess|"
     "OpenProcess|GetCurrentProcessId|LoadLibrary(Ex)?[AW]|LoadPackagedLibrary",
     nullptr},
    // Before the threads, whose DLL on mingw also exports clock_gettime.
    {"clocks",
     "_{0,2}(time|time32|time64|clock|clock_gettime|clock_gettime64|clock_getres|clock_nanosleep|"
     "gettimeofday|ftime|ftime32|ftime64|ftime_s|localtime|localtime_r|localtime32|localtime64|"
     "localtime_s|localtime64_s|gmtime|gmtime_r|gmtime32|gmtime64|gmtime_s|mktime|mktime32|"
     "mktime64|timegm|sleep|usleep|nanosleep|times|timer_create|timer_settime|alarm|setitimer|"
     "getitimer|tzset)|"
     "Sleep(Ex)?|GetTickCount(64)?|QueryPerformance(Counter|Frequency)|"
     "GetSystemTime(AsFileTime|PreciseAsFileTime)?|GetLocalTime|GetTimeZoneInformation|"
     "NtQuerySystemTime|timeGetTime|QueryUnbiasedInterruptTime|"
     "std::chrono::(_V2::)?\\w+_clock::now",
     nullptr},
    {"threads",
     "pthread_\\w+|thrd_\\w+|mtx_\\w+|cnd_\\w+|tss_\\w+|call_once|sem_\\w+|"
     "CreateThread|CreateRemoteThread(Ex)?|ExitThread|TerminateThread|SuspendThread|"
     "ResumeThread|_beginthread(ex)?|_endthread(ex)?|GetCurrentThreadId|GetCurrentThread|"
     "(Initialize|Enter|Leave|Delete|TryEnter)CriticalSection(Ex|AndSpinCount)?|"
     "(Tls|Fls)(Alloc|Free|GetValue|SetValue)|CreateMutex(Ex)?[AW]|OpenMutex[AW]|ReleaseMutex|"
     "CreateSemaphore(Ex)?[AW]|ReleaseSemaphore|CreateEvent(Ex)?[AW]|SetEvent|ResetEvent|"
     "WaitForSingleObject(Ex)?|WaitForMultipleObjects(Ex)?|"
     "(Initialize|Acquire|Release|TryAcquire)SRWLock\\w*|InitializeConditionVariable|"
     "SleepConditionVariable\\w+|Wake(All)?ConditionVariable|InitOnce\\w+|QueueUserWorkItem|"
     "CreateThreadpool\\w*|SubmitThreadpoolWork|"
     "std::(thread|jthread|(_V2::)?condition_variable(_any)?|(recursive_|timed_|recursive_timed_|"
     "shared_)?mutex|this_thread)::.*|std::__once_proxy|std::__once_call(able)?",
     "LIBWINPTHREAD-1\\.DLL"},
    {"randomness",
     "_{0,2}(rand|srand|rand_r|rand_s|random|srandom|random_r|initstate|setstate|drand48|erand48|"
     "lrand48|nrand48|mrand48|jrand48|srand48|seed48|lcong48|getrandom|getentropy|arc4random|"
     "arc4random_buf|arc4random_uniform)|"
     "BCryptGenRandom|CryptGenRandom|CryptAcquireContext[AW]|SystemFunction036|RtlGenRandom|"
     "ProcessPrng|std::random_device::.*",
     nullptr},
};

// What an empty module (tests/empty_module.cpp, built as the test plug-ins
// are) imports of the categories above, by platform: the toolchain's
// start-up code, which every module built with it carries. By symbol, not
// by DLL, so a mingw built for either C run-time (msvcrt or UCRT) matches.
struct Baseline
{
    const char* format;
    const char* machine;
    std::vector<std::string> symbols;
};

const Baseline kBaselines[] = {
    // Linux, g++ and glibc: the start-up code imports nothing of the kind.
    {"ELF", "x86-64", {}},
    // mingw-w64 x64: the start-up's critical sections and its wait for
    // another thread's start-up (Sleep), its thread-local storage, and its
    // message for a failed pseudo-relocation (written to stderr).
    {"PE",
     "x86-64",
     {"DeleteCriticalSection", "EnterCriticalSection", "InitializeCriticalSection",
      "LeaveCriticalSection", "Sleep", "TlsGetValue", "__iob_func", "fwrite", "vfprintf"}},
    // mingw-w64 x86: the same (with _iob for the standard streams), and
    // the LoadLibraryA that finds libgcc's frame registration at run time.
    {"PE",
     "x86",
     {"DeleteCriticalSection", "EnterCriticalSection", "InitializeCriticalSection",
      "LeaveCriticalSection", "LoadLibraryA", "Sleep", "TlsGetValue", "_iob", "fwrite",
      "vfprintf"}},
};

const std::vector<std::string>& BaselineFor(const ModuleTables& tables)
{
    static const std::vector<std::string> none;
    for (const Baseline& baseline : kBaselines) {
        if (tables.format == baseline.format && tables.machine == baseline.machine) {
            return baseline.symbols;
        }
    }
    return none;
}

// A C++ name without its template arguments and parameters
// ("std::basic_ifstream::basic_ifstream"); any other name as it is.
std::string Readable(const std::string& symbol)
{
    const std::optional<std::string> demangled =
        symbol.rfind("_Z", 0) == 0 ? Demangle(symbol) : std::nullopt;
    if (!demangled) {
        return symbol;
    }
    std::string name;
    int depth = 0;
    for (const char* c = demangled->c_str(); *c != '\0' && !(depth == 0 && *c == '('); ++c) {
        if (*c == '<' || *c == '>') {
            depth = std::max(0, depth + (*c == '<' ? 1 : -1));
        } else if (depth == 0 && *c == ' ') {
            name.clear(); // what came before was a return type, or "vtable for"
        } else if (depth == 0) {
            name += *c;
        }
    }
    return name;
}

// The category of an import, as an index into kCategories; -1 for none.
int CategoryOf(const std::string& library, const std::string& function)
{
    static const auto compiled = [] {
        std::vector<std::pair<TextPattern, TextPattern>> patterns;
        for (const Category& category : kCategories) {
            patterns.emplace_back(TextPattern(category.functions),
                                  TextPattern(category.libraries ? category.libraries : "$^"));
        }
        return patterns;
    }();
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        if (compiled[i].first.Matches(function)) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        if (!library.empty() && compiled[i].second.Matches(library)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CheckResult JudgeImports(const CheckRow& row, const ModuleTables& tables)
{
    if (!ForThisHost(tables)) {
        return row.Result(Verdict::NotRun, "see exports");
    }
    const std::vector<std::string>& baseline = BaselineFor(tables);
    std::vector<std::vector<std::string>> found(std::size(kCategories));
    for (const std::string& import : tables.imports) {
        const std::size_t bang = import.find('!'); // PE: "DLL!name"
        const std::string library = bang == std::string::npos ? "" : import.substr(0, bang);
        const std::string symbol = bang == std::string::npos ? import : import.substr(bang + 1);
        if (std::find(baseline.begin(), baseline.end(), symbol) != baseline.end()) {
            continue;
        }
        const std::string name = Readable(symbol);
        const int category = CategoryOf(library, name);
        if (category >= 0) {
            std::vector<std::string>& names = found[static_cast<std::size_t>(category)];
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
    }
    std::string detail;
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::sort(found[i].begin(), found[i].end());
        std::string names;
        for (const std::string& name : found[i]) {
            names += (names.empty() ? "" : ", ") + name;
        }
        if (!names.empty()) {
            detail += (detail.empty() ? "" : ", ") + std::string(kCategories[i].name) + " (" +
                      names + ")";
        }
    }
    return detail.empty()
               ? row.Result(Verdict::Pass, "none beyond an empty module's")
               : row.Result(Verdict::Warn, "beyond an empty module's imports: " + detail);
}

} // namespace

const CheckRow& ImportsRow()
{
    static const CheckRow row{
        "imports",
        "imports that reach the system",
        "warns of imported functions that reach files, the environment, the network, "
        "processes, threads, clocks or randomness, beyond an empty module's (never fails)",
        RowInput::ModuleFile,
        {},
        JudgeImports,
        nullptr,
        nullptr};
    return row;
}

} // namespace charthost
