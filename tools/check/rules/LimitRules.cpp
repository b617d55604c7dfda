// The host's fixed limits: a record that reached one (its series slots, the
// one limit the stand-in host has) gets a warning naming the limit, the first
// name refused and the bar. Not a failure: a host refuses what does not fit
// and runs on, but the refused series reads no value from then on.
#include "tools/check/rules/Rules.h"

#include <string>

namespace charthost {
namespace {

class LimitsWatcher : public CallWatcher
{
public:
    void End(AuditedCall& call, const ExecuteEnd&) override
    {
        // The host notes it at a checkout (NoteLimitsReached); a plug-in that
        // checks no bar out fails the checkouts row.
        const CKXLimitReached& reached = call.base.limitReached;
        if (reached.limit == nullptr || warned_) {
            return;
        }
        warned_ = true;
        std::string detail = std::string("the chart record's ") + reached.limit +
                             " are all taken: series \"" + reached.refused +
                             "\" was refused at bar " + std::to_string(reached.bar);
        if (reached.alsoRefused != 0) {
            detail += " (and " + std::to_string(reached.alsoRefused) + " more by then)";
        }
        call.Warn(LimitsRow().id, detail + "; it reads no value (1.7976931348623157e308)");
    }

private:
    bool warned_ = false;
};

} // namespace

const CheckRow& LimitsRow()
{
    static const CheckRow row{
        "limits",
        "stays within the host's fixed limits",
        "warning only: more than 32,768 series names in one record, so a series got no column "
        "and reads no value",
        RowInput::NamedSchedules,
        // A plug-in asks for the same names on every schedule; the full runs
        // say it at the cost of one call a chart.
        {ScheduleKind::FullRun},
        nullptr,
        JudgeFromWarnings,
        WatchWith<LimitsWatcher>};
    return row;
}

} // namespace charthost
