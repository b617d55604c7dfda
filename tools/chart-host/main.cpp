// chart-host: runs an indicator plug-in over bars from a CSV file, as a
// charting host does, and with "check" validates a plug-in against the host
// contract. This file only reads the command and hands it on. See kUsage.
#include "host/SysFuncs.h"
#include "tools/chart-host/ChartHostCommand.h"
#include "tools/chart-host/CheckCommand.h"
#include "tools/chart-host/Options.h"
#include "tools/check/Check.h"
#include "tools/check/LoadDiagnosis.h"
#include "tools/check/ModuleExports.h"
#include "tools/support/ExecutablePath.h"
#include "tools/support/PluginEndings.h"
#include "tools/support/ProgramEntry.h"
#include "tools/support/SignalCleanup.h"
#include "tools/support/StandardStreams.h"
#include "tools/support/Utf8Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace charthost;

#if defined(__SANITIZE_ADDRESS__)
// Set in a child of check, before its module loads.
bool g_checkChild = false;
#endif

void Say(const std::string& text)
{
    WriteError("chart-host: " + text + "\n");
}

// Runs `command`, with each error it throws said and given its exit status.
int Guarded(const std::function<int()>& command)
{
    try {
        return command();
    } catch (const UsageError& e) {
        Say(std::string(e.what()) + "; see chart-host --help");
        return kBadInput;
    } catch (const InputError& e) {
        Say(e.what());
        return kBadInput;
    } catch (const LoadError& e) {
        Say(e.what());
        return kBadInput;
    } catch (const ToolError& e) {
        Say(e.what());
        return kBadInput;
    } catch (const OutputError& e) {
        Say(e.what());
        return kFailed;
    } catch (...) {
        // Anything else is the plug-in's, or check's own: said, not an
        // abort.
        Say(CurrentExceptionWords());
        return kFailed;
    }
}

int Run(Options options)
{
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("chart-host %s\n", OBV_VERSION);
        return 0;
    }
    return Guarded([&] {
        // Inside the guard: no module where chart-host looks is an input
        // error that names the places. `check --list` loads no module.
        if (options.plugin.empty() && !(options.check && options.list)) {
            options.plugin = DefaultPluginPath();
        }
        // A device or a pipe would block the loader, or the reader of
        // the module's file, for ever: such a path is refused unopened.
        if (const std::string description = NotAFileDescription(options.plugin);
            !options.plugin.empty() && !description.empty()) {
            throw InputError(options.check
                                 ? options.plugin + ": " + description
                                 : "cannot load " + options.plugin + ": it is " + description);
        }
        // A run that loads the module itself says the endings the module
        // chooses (exit, abort, a crash); check's children are watched by
        // check instead.
        if (!options.check || options.inProcess) {
            InstallPluginEndings();
#if defined(_WIN32)
            SetProcessEndHook(&OnProcessDetach);
#endif
        }
        if (options.check) {
            return RunCheck(options);
        }
        // The module file reader is check's: it says why a module did not load.
        return RunChartHost(options, LoadFailureMessage);
    });
}

} // namespace

int charthost::ProgramMain(const std::vector<std::string>& args)
{
    InstallSignalCleanup();
    // A child of check is started with a command line of check's own
    // making, read where it is made.
    Options options;
    std::optional<ChildRequest> child;
    try {
        child = ReadChildRequest(args);
        if (!child) {
            options = ParseOptions(args);
        }
    } catch (const UsageError& e) {
        Say(std::string(e.what()) + "; see chart-host --help");
        return kBadInput;
    }
#if defined(__SANITIZE_ADDRESS__)
    g_checkChild = child.has_value();
#endif
    const int status =
        child ? Guarded([&] { return RunCheckChild(*child); }) : Run(std::move(options));
    // What went to standard output through stdio (help, check's report) is
    // only known to have arrived once it is flushed. A reader that went
    // away (`| head -1`) ends the run as it ends the shell's tools: quietly,
    // and only now, with every file of the run's cleaned up.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
        if (IsBrokenPipe(1)) {
            EndForBrokenPipe();
        }
        Say(std::string("cannot write standard output: ") + std::strerror(error));
        return kFailed;
    }
    if (status == kBrokenPipeStatus) {
        EndForBrokenPipe();
    }
    return status;
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer asks this as the process exits. A child of check ends
// holding what its module and the C library keep for the module (a
// dlopen'd module's thread_local storage among them, which the leak check
// has reported on some runs and not on others): a report there ends the
// child with SIGABRT, a crash in exit that a build without the sanitizer
// never has, so check's verdict would depend on the build. The parent,
// plain runs and the test programs keep the leak check.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off()
{
    return g_checkChild ? 1 : 0;
}
#endif
