// Host exceptions pass back to the host: when a host call throws, Execute
// leaves by that exception, with no later host call or checkout, and with
// the bars before it checked out.
#include "tools/check/rules/Rules.h"

#include "host/SysFuncs.h"

namespace charthost {
namespace {

class HostExceptionsWatcher : public CallWatcher
{
public:
    void HostCall(AuditedCall& call, const CKXTraceEntry& entry) override
    {
        if (call.injected) {
            call.Breach(
                HostExceptionsRow().id,
                "the host threw while bar " + std::to_string(call.injectAt) +
                    " was computed, but the plug-in went on: " + HostMethodName(entry.method) +
                    " on bar " + std::to_string(entry.curBar) +
                    " came after it (the exception must leave Execute)");
        }
    }

    void End(AuditedCall& call, const ExecuteEnd& end) override
    {
        if (!call.injected) {
            return;
        }
        const char* row = HostExceptionsRow().id;
        const std::string bar = std::to_string(call.injectAt);
        if (end.returned) {
            call.Breach(row, "the host threw while bar " + bar +
                                 " was computed, but Execute returned normally: the "
                                 "plug-in swallowed the host's exception");
        } else if (!end.leftByInjected) {
            call.Breach(row,
                        "the host threw while bar " + bar +
                            " was computed, but Execute left by another exception: " + end.failure);
        }
        for (const std::int32_t done : call.checkedOut) {
            if (done >= call.injectAt) {
                call.Breach(row, "bar " + std::to_string(done) +
                                     " was checked out although the host threw while bar " + bar +
                                     " was computed");
                break;
            }
        }
        if (call.injectAt > call.from &&
            (call.checkedOut.empty() || call.checkedOut.back() != call.injectAt - 1)) {
            call.Breach(row, "bar " + std::to_string(call.injectAt - 1) +
                                 ", before the host threw, was not checked out");
        }
    }
};

// A child that ended after its host threw, without reporting: the exception
// could not leave Execute (a noexcept Execute, a destructor that throws as it
// unwinds), and the C++ run-time ended the process, as it would the host's.
CheckResult JudgeHostExceptions(const CheckRow& row, const Outcomes& outcomes)
{
    for (const ScheduleOutcome* outcome : outcomes) {
        const Progress& last = outcome->end.last;
        if (!outcome->reported && last.hostThrew != 0 && last.inExecute != 0) {
            return row.Result(Verdict::Fail,
                              outcome->id.Name() + ": the host threw while bar " +
                                  std::to_string(last.bar) + " was computed, and the process " +
                                  HowItEnded(outcome->end) +
                                  ": the exception could not leave Execute (a noexcept Execute, or "
                                  "a destructor that throws while it unwinds, ends the host)");
        }
    }
    return JudgeFromFindings(row, outcomes);
}

} // namespace

const CheckRow& HostExceptionsRow()
{
    static const CheckRow row{
        "host-exceptions",
        "host exceptions pass back to the host",
        "the host throws (std::runtime_error, std::out_of_range, std::bad_alloc) while a bar is "
        "computed: Execute must leave by that exception, with no later checkout",
        RowInput::NamedSchedules,
        {ScheduleKind::HostThrows, ScheduleKind::HostThrowsOutOfRange,
         ScheduleKind::HostThrowsBadAlloc},
        nullptr,
        JudgeHostExceptions,
        WatchWith<HostExceptionsWatcher>};
    return row;
}

} // namespace charthost
