// Threads: every host call and every checkout comes from the thread that
// called Execute. A host serves a record on one thread at a time, and the
// plug-in moves curBar around each host call: a call from a worker thread
// races the host even when its values come out right.
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"

namespace charthost {
namespace {

class ThreadsWatcher : public CallWatcher
{
public:
    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        if (!call.foreignThread) {
            return;
        }
        const auto method = static_cast<CKXHostMethod>(call.foreignMethod.load());
        call.Breach(ThreadsRow().id,
                    std::string(HostMethodName(method)) + " on bar " +
                        std::to_string(call.foreignBar.load()) +
                        " was called from another thread than the one that called Execute "
                        "(host calls must come from Execute's own thread)");
    }
};

} // namespace

const CheckRow& ThreadsRow()
{
    static const CheckRow row{"threads",
                              "every host call from Execute's thread",
                              "a host call or checkout made from another thread, even one whose "
                              "values and exceptions come back right",
                              RowInput::AuditedSchedules,
                              {},
                              nullptr,
                              JudgeFromFindings,
                              WatchWith<ThreadsWatcher>};
    return row;
}

} // namespace charthost
