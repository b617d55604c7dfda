/*
 * Turns a ChildRequest into a flat list of option and value pairs, and parses such a list back
 * into a request. The order carries meaning: each --run-schedule opens a new schedule, and the
 * chart, bar and result options after it belong to that one, while the other options set fields of
 * the whole request. Values equal to a default may be left out by the writer, so the reader starts
 * from a default ChildRequest. An option added to one function must be added to the other, since
 * the reader throws UsageError on names it does not know.
 */
#include "tools/check/ChildRequest.h"

#include "tools/check/schedules/EdgeCharts.h"
#include "tools/check/schedules/Schedules.h"
#include "tools/support/Errors.h"

#include <charconv>

namespace charthost {
namespace {

constexpr const char* kRunSchedule = "--run-schedule";

// Accepts the text only when from_chars consumes all of it: "12" gives 12, but "12x" stops at the
// x and is refused. Empty text, a leading space or plus sign, and a number too large for the type
// are refused too.
template <typename Number> Number ParseNumber(const std::string& option, const std::string& text)
{
    Number value{};
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
        throw UsageError("check's child: " + option + " needs a number, not '" + text + "'");
    }
    return value;
}

} // namespace

ReadOptions ChildRequest::Read() const
{
    ReadOptions read;
    read.missing = skipMissing ? ReadOptions::Missing::Skip : ReadOptions::Missing::Error;
    read.dayOrder = dayOrder;
    return read;
}

std::vector<std::string> ChildArguments(const ChildRequest& request)
{
    std::vector<std::string> args = {"check"};
    for (const ChildSchedule& schedule : request.schedules) {
        args.insert(args.end(), {kRunSchedule, KindInfo(schedule.id.kind).name});
        if (schedule.id.kind == ScheduleKind::Ahead) {
            args.insert(args.end(), {"--ahead-bar", std::to_string(schedule.id.bar)});
        }
        // A chart without a shape gets no option, and the reader then keeps the chart that a new
        // ScheduleId starts with.
        if (const EdgeChartShape* shape = ShapeOf(schedule.id.chart)) {
            args.insert(args.end(), {"--on-chart", shape->name});
        }
        args.insert(args.end(), {"--result", schedule.result});
    }
    args.insert(args.end(),
                {"--missing", request.skipMissing ? "skip" : "error", "--plugin", request.plugin,
                 "--bars", request.bars, "--seed", std::to_string(request.seed)});
    // In the C locale's digits, as ParseNumber reads them, whatever locale is set.
    char budget[32];
    // to_chars writes the shortest digits that read back as the same double, so the child's budget
    // equals the parent's exactly. It adds no terminating null, hence the string is built from the
    // start and the returned end pointer.
    args.insert(
        args.end(),
        {"--budget",
         std::string(budget, std::to_chars(budget, budget + sizeof budget, request.budget).ptr)});
    // Unknown has no word on the command line: leaving the option out says it, as the reader's
    // default is Unknown.
    if (request.dayOrder != DayOrder::Unknown) {
        args.insert(args.end(),
                    {"--date-order", request.dayOrder == DayOrder::MonthFirst ? "mdy" : "dmy"});
    }
    for (const std::string& data : request.data) {
        args.insert(args.end(), {"--data", data});
    }
    args.insert(args.end(), {"--progress", request.progress, "--parent", request.parent});
    return args;
}

std::optional<ChildRequest> ReadChildRequest(const std::vector<std::string>& args)
{
    // Any other command line gives nullopt rather than an error, so the caller can treat it as an
    // ordinary one. Past this check the line counts as a child's, and every fault in it throws.
    if (args.size() < 2 || args[0] != "check" || args[1] != kRunSchedule) {
        return std::nullopt;
    }
    ChildRequest request;
    // The options of a schedule follow its --run-schedule, each once.
    const auto last = [&](const std::string& option) -> ChildSchedule& {
        if (request.schedules.empty()) {
            throw UsageError("check's child: " + option + " before any --run-schedule");
        }
        return request.schedules.back();
    };
    // Starts at 1 to skip "check" and takes two arguments a step, so with "check --run-schedule
    // KIND --result fd:3" the options are at 1 and 3. A value is taken as it stands, even if it
    // looks like an option. When the last option has no partner, the check below throws before
    // args[i + 1] is read.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            throw UsageError("check's child: " + option + " needs a value");
        }
        const std::string& value = args[i + 1];
        if (option == kRunSchedule) {
            const ScheduleKindInfo* found = nullptr;
            for (const ScheduleKindInfo& info : ScheduleKinds()) {
                found = value == info.name ? &info : found;
            }
            if (found == nullptr) {
                throw UsageError("check's child: no schedule is named '" + value + "'");
            }
            // The result stays empty until its --result arrives; both the check for a second one
            // and the final check rely on that.
            request.schedules.push_back(ChildSchedule{ScheduleId{found->kind}, {}});
        } else if (option == "--ahead-bar") {
            last(option).id.bar = ParseNumber<std::int32_t>(option, value);
        } else if (option == "--on-chart") {
            const EdgeChartShape* found = nullptr;
            for (const EdgeChartShape& shape : EdgeChartShapes()) {
                found = value == shape.name ? &shape : found;
            }
            if (found == nullptr) {
                throw UsageError("check's child: no edge chart is named '" + value + "'");
            }
            last(option).id.chart = found->chart;
        } else if (option == "--result") {
            ChildSchedule& schedule = last(option);
            if (!schedule.result.empty()) {
                throw UsageError("check's child: a second --result for one schedule");
            }
            schedule.result = value;
        } else if (option == "--missing") {
            if (value != "skip" && value != "error") {
                throw UsageError("check's child: --missing is skip or error, not '" + value + "'");
            }
            request.skipMissing = value == "skip";
        } else if (option == "--plugin") {
            request.plugin = value;
        } else if (option == "--bars") {
            request.bars = value;
        } else if (option == "--seed") {
            request.seed = ParseNumber<std::uint64_t>(option, value);
        } else if (option == "--budget") {
            request.budget = ParseNumber<double>(option, value);
        } else if (option == "--date-order") {
            if (value != "mdy" && value != "dmy") {
                throw UsageError("check's child: --date-order is mdy or dmy, not '" + value + "'");
            }
            request.dayOrder = value == "mdy" ? DayOrder::MonthFirst : DayOrder::DayFirst;
        } else if (option == "--data") {
            // Repeated --data options add up, and their order on the line is the order of the data
            // sources, so the writer must not reorder them.
            request.data.push_back(value);
        } else if (option == "--progress") {
            request.progress = value;
        } else if (option == "--parent") {
            request.parent = value;
        } else {
            throw UsageError("check's child: unknown argument '" + option + "'");
        }
    }
    // This can only be checked once the whole line is read, as a schedule's --result may come
    // anywhere before the next --run-schedule. An empty value for --result also ends here.
    for (const ChildSchedule& schedule : request.schedules) {
        if (schedule.result.empty()) {
            throw UsageError("check's child: no --result for " + schedule.id.Name());
        }
    }
    return request;
}

} // namespace charthost
