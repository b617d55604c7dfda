/*
 * Merges the kinds of the four schedule families into one table sorted by kind, and from it names,
 * enumerates, runs and lists schedules. ScheduleIds turns the table into ids for a given number of
 * bars and data sources. RunSchedule takes one such id, builds the chart it names and passes a
 * context to the run function that KindInfo finds. KindInfo uses the kind itself as the index, so
 * the lookups rest on the table being complete and in enum order.
 */
#include "tools/check/schedules/Schedules.h"

#include "host/DataSources.h"
#include "tools/check/schedules/ScheduleRecords.h"

#include <algorithm>

namespace charthost {

const std::vector<ScheduleKindInfo>& ScheduleKinds()
{
    // Built at the first call and kept until the process ends, so references that KindInfo hands
    // out stay valid.
    static const std::vector<ScheduleKindInfo> kinds = [] {
        std::vector<ScheduleKindInfo> all;
        for (const std::vector<ScheduleKindInfo>* family :
             {&SingleRecordSchedules(), &AcrossRecordsSchedules(), &DataSourceSchedules(),
              &LiveSchedules()}) {
            all.insert(all.end(), family->begin(), family->end());
        }
        // After the sort, the kind with enum value v has to sit at index v. A value that no family
        // defines, or that two define, would shift the later kinds and make KindInfo return the
        // wrong entry.
        std::sort(all.begin(), all.end(), [](const ScheduleKindInfo& a, const ScheduleKindInfo& b) {
            return a.kind < b.kind;
        });
        return all;
    }();
    return kinds;
}

const ScheduleKindInfo& KindInfo(ScheduleKind kind)
{
    return ScheduleKinds()[static_cast<std::size_t>(kind)];
}

bool ScheduleKindInfo::RunsOn(EdgeChart chart) const
{
    if (chart == EdgeChart::Given) {
        return true;
    }
    const EdgeChartShape* shape = ShapeOf(chart);
    // The shape's length picks the one flag that decides; a chart without a shape runs nothing.
    return shape != nullptr && Has(shape->isLong ? kOnLongChart : kOnShortCharts);
}

std::string ScheduleId::Name() const
{
    std::string name = KindInfo(kind).name;
    // The bar keeps the look-ahead runs of one chart apart, as in "ahead@3"; an edge chart adds
    // its shape's name after it.
    if (kind == ScheduleKind::Ahead) {
        name += "@" + std::to_string(bar);
    }
    if (const EdgeChartShape* shape = ShapeOf(chart)) {
        name += std::string(" on ") + shape->name;
    }
    return name;
}

std::vector<std::int32_t> LookAheadBars(std::size_t barCount)
{
    const auto n = static_cast<std::int32_t>(barCount);
    std::vector<std::int32_t> ks;
    for (const std::int32_t k : {0, n / 3, n / 2, n - 2}) {
        // At least one bar must follow k for anything to change, hence the limit n - 2. Ten bars
        // give 0, 3, 5 and 8; three give 0 and 1, the repeats dropped; one bar or none gives an
        // empty list.
        if (k >= 0 && k <= n - 2 && std::find(ks.begin(), ks.end(), k) == ks.end()) {
            ks.push_back(k);
        }
    }
    return ks;
}

std::vector<ScheduleId> ScheduleIds(std::size_t barCount, std::size_t sourceCount)
{
    std::vector<ScheduleId> ids;
    for (const ScheduleKindInfo& info : ScheduleKinds()) {
        if (info.Has(kNeedsSeveralSources) && sourceCount <= 1) {
            continue;
        }
        if (info.kind == ScheduleKind::Ahead) {
            for (const std::int32_t k : LookAheadBars(barCount)) {
                ids.push_back(ScheduleId{info.kind, EdgeChart::Given, k});
            }
        } else {
            ids.push_back(ScheduleId{info.kind});
        }
    }
    // Over an edge chart, the kinds that say they run there: the charts find
    // what the values there do to the rules of a call; look-ahead, state
    // across records and memory are judged over the bars given.
    for (const EdgeChartShape& shape : EdgeChartShapes()) {
        for (const ScheduleKindInfo& info : ScheduleKinds()) {
            if (info.RunsOn(shape.chart)) {
                ids.push_back(ScheduleId{info.kind, shape.chart});
            }
        }
    }
    return ids;
}

ScheduleResult RunSchedule(const ScheduleId& id, CPluginModule::ExecuteFunction execute,
                           std::vector<CKXBar> given, const Sources& sources, std::uint64_t seed,
                           double budget, ProgressBoard* board)
{
    // The chart: the bars given with the sources aligned to them, or an edge
    // chart's bars in every data source.
    Sources chart;
    if (id.chart == EdgeChart::Given) {
        chart.push_back(std::move(given));
        for (const std::vector<CKXBar>& source : sources) {
            // Data source 0 has to be in the chart already, since the others are aligned to it.
            chart.push_back(AlignBars(chart[0], source));
        }
    } else {
        // The bars given go unused here; only the number of sources counts, and each gets the same
        // edge bars.
        chart.assign(1 + sources.size(), MakeEdgeChart(id.chart, seed));
    }
    ScheduleResult result;
    const std::string name = id.Name();
    result.schedule = name;
    result.sourcesHeld = chart.size();
    // Can be set ahead of the run, because the caller gets this result only if the run returns.
    result.finished = true;
    ScheduleBudget spending(budget);
    // The context holds references to the locals above, which therefore have to outlive the run.
    const ScheduleContext c{id, name, execute, chart, chart[0], sources, board, &spending, result};
    KindInfo(id.kind).run(c);
    // Read after the run, as the audits spend the budget during it.
    result.stopped = spending.Reason();
    return result;
}

namespace {

// One kind's lines in `check --list`: its name, its description, and where
// and how it runs.
std::string Listed(const ScheduleKindInfo& info, const std::string& indent)
{
    const std::string name = info.kind == ScheduleKind::Ahead ? "ahead@k" : info.name;
    const bool onShort = info.Has(kOnShortCharts);
    const bool onLong = info.Has(kOnLongChart);
    std::string where =
        onShort && onLong ? "on the bars given and every edge chart"
        : onShort         ? "on the bars given and the short edge charts"
        : onLong ? std::string("on the bars given and \"") + ShapeOf(EdgeChart::Long)->name + "\""
                 : std::string("on the bars given");
    if (info.Has(kNeedsSeveralSources)) {
        where += ", for a plug-in that reads several data sources";
    }
    if (info.Has(kTimed)) {
        where += "; timed, so it runs alone, last";
    } else if (info.Has(kFreshProcess)) {
        where += "; in a child of its own";
    }
    if (!info.Audited()) {
        where += "; its calls unaudited";
    }
    // The description shares the name's line when two spaces or more fit between them. With an
    // indent of 20, "stream" is padded with 14 spaces, while the 24 characters of "host throws
    // out_of_range" put the description on the next line.
    const std::string gap = name.size() + 2 <= indent.size()
                                ? std::string(indent.size() - name.size(), ' ')
                                : "\n" + indent;
    return name + gap + info.description + "\n" + indent + where + "\n";
}

} // namespace

std::string ListSchedules()
{
    // Indexed by the value of ScheduleFamily, so the order must match the enum's; kinds of a
    // family without a heading here would not be listed.
    static const char* const families[] = {"of one record", "across records",
                                           "of several data sources", "of live sessions"};
    const std::string indent(20, ' ');
    std::string out =
        "\nThe schedules, run in children, a few short ones one after another in a child, "
        "each over the module loaded afresh; on an edge chart, named for it (\"stream on NaN "
        "closes\"):\n";
    for (std::size_t family = 0; family < std::size(families); ++family) {
        out += std::string("\nschedules ") + families[family] + "\n";
        for (const ScheduleKindInfo& info : ScheduleKinds()) {
            if (static_cast<std::size_t>(info.family) == family) {
                out += Listed(info, indent);
            }
        }
    }
    return out;
}

} // namespace charthost
