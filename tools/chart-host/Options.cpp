/*
 * Turns the command line into an Options value and holds the help text. Parsing is one
 * left-to-right pass that checks each option's own value as it meets it, followed by checks that
 * need several options at once, so the order in which options are given does not matter to those.
 * Each refusal here is thrown as a UsageError, and the caller gets either a complete Options or
 * none. A separate helper translates two of the parsed settings into the form the readers of bars
 * files take.
 */
#include "tools/chart-host/Options.h"

#include "tools/host-simulation/BarsCsv.h"
#include "tools/host-simulation/SecondarySources.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>

namespace charthost {

// Plain text that nothing here generates or compares with the parser: an option added to or
// changed in ParseOptions has to be edited here too. The same goes for defaults, such as the 10 of
// --stall, the 5 of --budget and the 1 of --seed, which repeat the initializers in Options.
const char* const kUsage =
    R"(usage: chart-host [--plugin PATH] --bars FILE.csv [--out FILE.csv]
                  [--mode full|stream|live] [--live K] [--from K] [--trace FILE]
                  [--stats] [--chart FILE.svg|FILE.html] [--missing error|skip]
                  [--date-order mdy|dmy] [--data N=FILE.csv ...]
       chart-host check [--plugin PATH] [--bars FILE.csv] [--json FILE] [--stall S]
                        [--budget S] [--jobs N] [--include REGEX] [--exclude REGEX] [--only-failed]
                        [--seed S] [--in-process] [--list] [--missing error|skip]
                        [--date-order mdy|dmy] [--data N=FILE.csv ...]
       chart-host --help | --version

Loads an indicator plug-in (a module exporting Execute) and runs it over the
bars of a CSV file as a charting host does, writing what it plotted.

  --plugin PATH     the plug-in module (default: the OBV module beside chart-host,
                    else in its installation's module folder)
  --bars FILE.csv   bars: a header row naming close and volume (and optionally a
                    date or time column, open, high, low); other columns ignored;
                    dates may run oldest or newest first (then they are reversed);
                    - reads standard input (not for check)
  --data N=FILE.csv data source N (1, 2, ...): another instrument's bars, aligned
                    to the bars by time (both files need a date column); each
                    N once, without gaps; check uses them for a plug-in that
                    reads data sources beyond 0 (default: the bundled index)
  --out FILE.csv    write the plotted values here (default, or -: standard output)
  --mode full       one Execute from bar 0 (default)
  --mode stream     bars arrive one at a time: append bar i, Execute from bar i
  --mode live       a live session: a full run over all but the last K bars,
                    then those arrive one at a time, as on a live chart
  --live K          the live session's bars (default 2000; at most all but bar 0)
  --from K          after the first pass, recompute from bar K
  --trace FILE      write every host call the plug-in made, one per line
  --stats           print bars, Execute calls, time in Execute and store sizes;
                    for a live session, each update's mean, p99 and worst
  --chart FILE.svg  draw the close and each plot in an SVG chart
  --chart FILE.html the same panes as one interactive page: crosshair, legend
                    of the bar under the pointer, zoom
  --missing error   a missing value (empty, -, null, N/A, NaN) is an error (default)
  --missing skip    bars with a missing value are dropped, and counted
  --date-order mdy  dates like 03/04/2024 are month first (March 4), where the
                    file cannot tell (no day above 12); dmy: day first
  --help            show this text
  --version         print chart-host's version

check runs the plug-in through the schedules a host uses, over the bars and
over charts at the edges (no bars, NaN closes, a long chart, ...), in child
processes, and reports every breach of the host contract:

  --json FILE       also write the report as JSON
  --stall S         stop a schedule that makes no progress for S seconds (10)
  --budget S        stop a schedule past S seconds of CPU once its cost per bar
                    grows with the bars (5); its checks are then not run
  --jobs N          run at most N children at once (default: one per processor
                    check may run on)
  --include REGEX   run only the checks whose id or title matches
  --exclude REGEX   leave out the checks whose id or title matches
  --only-failed     show only rows that did not pass
  --seed S          make the edge charts from seed S (default 1; the report
                    names the seed, so a run can be repeated)
  --in-process      run every schedule in this process (for a debugger)
  --list            name every check and what it catches

Exit status: 0 success, 1 a failed run or check, 2 a usage, input or
loading error; 141 (SIGPIPE) when the reader of standard output went away.

The guides: chart-host.md for running a plug-in (inputs, outputs, modes,
charts), check.md for check's rows and the host contract; in docs/ of the
source tree and of the Windows zip, in share/doc/OBV/ of the Linux package.
)";

// RunCheck reads the main bars and the data sources with the one result of this call, so a missing
// value or an ambiguous date is treated alike in all of them.
ReadOptions BarsReadOptions(const Options& options)
{
    ReadOptions read;
    read.missing = options.skipMissing ? ReadOptions::Missing::Skip : ReadOptions::Missing::Error;
    read.dayOrder = options.dayOrder;
    return read;
}

// The pass keeps its position in i, which takeValue also moves. Options are matched by exact name,
// so an abbreviation such as --plug is refused as unknown.
Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    std::size_t i = 0;
    // Holds names after any =value is cut off, so `--bars=a.csv --bars b.csv` counts as a repeat.
    std::set<std::string> seen;
    std::vector<std::string> dataValues;
    // The command is recognized only as the first argument; in `--bars a.csv check` the last word
    // ends in the unknown argument error. It has to be settled before the loop, because the
    // branches below test options.check to decide which options exist.
    if (!args.empty() && args[0] == "check") {
        options.check = true;
        i = 1;
    }
    for (; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first = splits, so `--data=1=a.csv` gives the name --data and the value
        // 1=a.csv. The prefix test leaves arguments without the two dashes whole.
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // --data names a data source in its value, once per source.
        if (name.rfind("--", 0) == 0 && name != "--data" && !seen.insert(name).second) {
            throw UsageError("option " + name + " given twice");
        }
        // An empty value is refused, never taken for the option's absence:
        // `--plugin "$UNSET"` must not check the bundled module instead.
        auto takeValue = [&]() -> std::string {
            // Tested before the increment below, so that args[++i] stays within the vector when
            // the option is the last argument.
            if (!value && i + 1 >= args.size()) {
                throw UsageError("option " + name + " needs a value");
            }
            // Moving i here keeps the loop from reading the value as the next option. The next
            // argument is taken whatever it starts with, which is what lets `--bars -` through.
            std::string text = value ? *value : args[++i];
            if (text.empty()) {
                throw UsageError("option " + name + " has an empty value");
            }
            return text;
        };
        auto noValue = [&] {
            // Tests whether a value was attached, not whether it has text, so `--stats=` is
            // refused as well as `--stats=yes`.
            if (value) {
                throw UsageError("option " + name + " takes no value");
            }
        };
        // Parsing goes on after this, so a bad option later in the line still throws even though
        // help was asked for. The short form lacks the two dashes, so the repeat test above does
        // not apply to it.
        if (name == "--help" || name == "-h") {
            noValue();
            options.help = true;
        } else if (name == "--version") {
            noValue();
            options.version = true;
        } else if (name == "--plugin") {
            options.plugin = takeValue();
        } else if (name == "--bars") {
            options.bars = takeValue();
        } else if (name == "--data") {
            dataValues.push_back(takeValue());
        } else if (name == "--out" && !options.check) {
            // Under check, the !options.check in this condition sends --out past its branch to the
            // final else, which reports it as unknown for check. The other options of a plain run
            // are kept out the same way, and those of check by the opposite test.
            options.out = takeValue();
        } else if (name == "--mode" && !options.check) {
            const std::string mode = takeValue();
            if (mode != "full" && mode != "stream" && mode != "live") {
                throw UsageError("--mode must be full, stream or live, not '" + mode + "'");
            }
            // The value is already known to be one of three, so the last arm can only mean full.
            options.mode = mode == "stream" ? Options::Mode::Stream
                           : mode == "live" ? Options::Mode::Live
                                            : Options::Mode::Full;
        } else if (name == "--live" && !options.check) {
            const std::string text = takeValue();
            std::int64_t k = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), k);
            // All three tests are needed: ec catches text that is no number or does not fit 64
            // bits, ptr catches a tail as in 12x, where 12 parses and the pointer stops at the x,
            // and k < 0 catches -5, which parses well.
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() || k < 0) {
                throw UsageError("--live needs a number of bars (0 or more), not '" + text + "'");
            }
            // Storing 0 still fills the optional, so `--live 0` counts as given in the check after
            // the loop.
            options.live = k;
        } else if (name == "--from" && !options.check) {
            const std::string text = takeValue();
            std::int64_t k = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), k);
            // The same three tests as for --live; bar 0 is accepted.
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() || k < 0) {
                throw UsageError("--from needs a bar number (0 or more), not '" + text + "'");
            }
            options.from = k;
        } else if (name == "--trace" && !options.check) {
            options.trace = takeValue();
        } else if (name == "--stats" && !options.check) {
            noValue();
            options.stats = true;
        } else if (name == "--chart" && !options.check) {
            options.chart = takeValue();
        } else if (name == "--missing") {
            const std::string policy = takeValue();
            if (policy != "error" && policy != "skip") {
                throw UsageError("--missing must be error or skip, not '" + policy + "'");
            }
            options.skipMissing = policy == "skip";
        } else if (name == "--date-order") {
            const std::string order = takeValue();
            if (order != "mdy" && order != "dmy") {
                throw UsageError("--date-order must be mdy or dmy, not '" + order + "'");
            }
            // Without this option the field keeps DayOrder::Unknown, a third state that neither
            // value given here can produce.
            options.dayOrder = order == "mdy" ? DayOrder::MonthFirst : DayOrder::DayFirst;
        } else if (name == "--list" && options.check) {
            noValue();
            options.list = true;
        } else if (name == "--include" && options.check) {
            options.include = takeValue();
        } else if (name == "--exclude" && options.check) {
            options.exclude = takeValue();
        } else if (name == "--only-failed" && options.check) {
            noValue();
            options.onlyFailed = true;
        } else if (name == "--in-process" && options.check) {
            noValue();
            options.inProcess = true;
        } else if (name == "--stall" && options.check) {
            const std::string text = takeValue();
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The comparison is negated so that NaN, which strtod accepts, is refused too: every
            // comparison with NaN is false. The end pointer refuses 5s, and the upper limit
            // refuses inf.
            if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0.0) ||
                seconds > 86400.0) {
                throw UsageError("--stall needs a number of seconds above 0, up to 86400 (a day), "
                                 "not '" +
                                 text + "'");
            }
            options.stallSeconds = seconds;
        } else if (name == "--budget" && options.check) {
            const std::string text = takeValue();
            double seconds = 0.0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // Written as not-at-least so that NaN fails here as well; 0.005 parses but falls below
            // the limit.
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
                !(seconds >= 0.01) || seconds > 86400.0) {
                throw UsageError("--budget needs a number of seconds from 0.01 up to 86400 (a "
                                 "day), not '" +
                                 text + "'");
            }
            options.budget = seconds;
        } else if (name == "--jobs" && options.check) {
            const std::string text = takeValue();
            const auto result =
                std::from_chars(text.data(), text.data() + text.size(), options.jobs);
            // Parsed straight into the field, whose type is unsigned, so -1 fails as malformed. An
            // explicit 0 is refused because 0 in the field stands for the default of one child per
            // usable processor.
            if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
                options.jobs == 0 || options.jobs > 1024) {
                throw UsageError("--jobs needs a whole number of children from 1 to 1024, not '" +
                                 text + "'");
            }
        } else if (name == "--seed" && options.check) {
            const std::string text = takeValue();
            const auto result =
                std::from_chars(text.data(), text.data() + text.size(), options.seed);
            // Any value that fits the unsigned 64-bit field is accepted, 0 included; a minus sign
            // or 18446744073709551616, one too many, is refused.
            if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
                throw UsageError("--seed needs a whole number of 0 or more, not '" + text + "'");
            }
        } else if (name == "--json" && options.check) {
            options.json = takeValue();
        } else {
            // Reached by misspelled names, by stray words and by options of the other command. The
            // name is shown without its =value, and a leading dash decides between the words
            // option and argument.
            throw UsageError("unknown " +
                             std::string(name.rfind("-", 0) == 0 ? "option" : "argument") + " '" +
                             name + "'" + (options.check ? " for check" : ""));
        }
    }
    // Handed over together after the loop, since rules such as no gaps in the numbering can only
    // be judged on the whole list.
    options.data = DataSourceFiles(dataValues);
    // Placed after the loop so that `--live 50 --mode live` is accepted although the mode comes
    // second.
    if (options.live && options.mode != Options::Mode::Live) {
        throw UsageError("--live K needs --mode live");
    }
    if (options.from && options.mode == Options::Mode::Live) {
        throw UsageError("--from and --mode live contradict each other: a live session appends "
                         "bars, it does not recompute history");
    }
    // check is exempt because RunCheck falls back to DefaultCheckBars when no bars are named.
    if (!options.help && !options.version && !options.check && options.bars.empty()) {
        throw UsageError("--bars FILE.csv is required");
    }
    // Standard input can be read once, and check reads the files again in
    // each of its runs.
    std::vector<std::string> inputs = options.data;
    // Added to a copy of the data sources, so options.data keeps its numbering of source N at N -
    // 1.
    inputs.push_back(options.bars);
    const auto fromStandardInput = std::count(inputs.begin(), inputs.end(), kStandardInput);
    // Comes before the test for more than one, since check refuses even a single use.
    if (fromStandardInput > 0 && options.check) {
        throw UsageError("check reads its bars again in each of its runs, so not from standard "
                         "input: name a file for --bars and --data");
    }
    // A plain run may read one input this way: `--bars -` alone counts 1 and passes, while `--bars
    // - --data 1=-` counts 2 and is refused.
    if (fromStandardInput > 1) {
        throw UsageError("standard input (-) can be read once: name a file for the other bars");
    }
    return options;
}

} // namespace charthost
