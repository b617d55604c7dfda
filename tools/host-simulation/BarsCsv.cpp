// Reading bars as a pipeline: bytes into lines (CsvLines), the header into
// column roles (CsvHeader), each row's fields into a bar (here), the order
// of the bar times (BarOrder) and the notes for the user (CsvNotes).
#include "tools/host-simulation/BarsCsv.h"

#include "runtime/Compare.h"
#include "tools/host-simulation/BarOrder.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/CsvHeader.h"
#include "tools/host-simulation/CsvLines.h"
#include "tools/host-simulation/CsvNotes.h"
#include "tools/host-simulation/CsvNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace charthost {

void BarTexts::Append(std::string_view first, std::string_view second)
{
    const std::size_t offset = text_.size();
    text_.append(first);
    if (!second.empty()) {
        text_ += ' ';
        text_.append(second);
    }
    const std::size_t length = std::min<std::size_t>(text_.size() - offset, 0xFFFF);
    text_.resize(offset + length);
    spans_.push_back(static_cast<std::uint64_t>(offset) << 16 | length);
}

void BarTexts::Reserve(std::size_t texts, std::size_t bytes)
{
    spans_.reserve(texts);
    text_.reserve(bytes);
}

bool BarTexts::AnyNeedsQuotes() const
{
    // One fast pass per character beats one slow pass for all four.
    for (const char c : {',', '"', '\n', '\r'}) {
        if (std::memchr(text_.data(), c, text_.size()) != nullptr) {
            return true;
        }
    }
    return false;
}

void BarTexts::Reverse()
{
    std::reverse(spans_.begin(), spans_.end());
}

namespace {

// Turns lines into bars: a spreadsheet's "sep=" line, the header, then one
// bar per line.
class BarsParser final : public LineSink
{
public:
    BarsParser(const std::string& fileName, const ReadOptions& options)
        : fileName_(fileName), options_(options)
    {
        dateColumn_.order = options.dayOrder;
    }

    void Expect(std::size_t lines) override
    {
        if (!headerDone_) {
            expected_ = lines;
            return;
        }
        file_.bars.reserve(file_.bars.size() + lines);
        if (columns_.Has(Role::Date)) {
            const BarTexts& dates = file_.dates;
            const std::size_t perDate = dates.size() == 0 ? 24 : dates.Bytes() / dates.size() + 2;
            file_.dates.Reserve(dates.size() + lines, dates.Bytes() + lines * perDate);
        }
    }

    void Line(std::string_view line) override
    {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++lineNumber_;
        line_ = line;
        if (!headerDone_) {
            Header(line);
        } else if (!IsBlank(line)) {
            Row(line);
        }
    }

    BarsFile Finish();

private:
    LinePlace Place() const { return LinePlace{fileName_, lineNumber_, line_}; }
    std::string At(std::size_t byte) const { return Place().At(byte); }
    std::string Where(std::size_t line, std::size_t column) const
    {
        return Place().Where(line, column);
    }
    const std::string& Header(Role role) const { return columns_.Header(role); }
    bool Has(Role role) const { return columns_.Has(role); }

    // Reads a number field; false for a missing value that is to be skipped.
    bool Number(const FieldText& field, Role role, double& value)
    {
        std::size_t bad = 0;
        // Nearly every field of nearly every file is a plain number, read
        // inline; Volume and TickVolume are the roles that may have a suffix.
        const NumberStatus status = ReadPlainNumber(field.text, value)
                                        ? NumberStatus::Ok
                                        : ReadNumberSlowly(field.text, columns_.separator, value,
                                                           bad, role >= Role::Volume);
        if (status == NumberStatus::Ok) {
            if (!commaSeparated_ && role != Role::TickVolume) {
                Points(field, role);
            }
            return true;
        }
        if (status == NumberStatus::Missing && role == Role::Volume && options_.volumeOptional) {
            value = std::numeric_limits<double>::quiet_NaN(); // an index's volume: not known
            ++facts_.missingVolumes;
            return true;
        }
        return NotANumber(status, field, role, bad);
    }
    bool NotANumber(NumberStatus status, const FieldText& field, Role role, std::size_t bad) const;
    void Points(const FieldText& field, Role role);
    void PointsAsThousands();

    void Header(std::string_view line);
    void Row(std::string_view line);
    std::string SplitDate(const std::array<FieldText, kRoles>& fields, std::size_t count) const;
    bool BarTime(const std::array<FieldText, kRoles>& fields, std::int64_t& millis,
                 DayOrder& proves);
    void Offset(bool zoned, int minutes);
    [[noreturn]] void MissingValue(const FieldText& field, Role role) const;
    [[noreturn]] void BadDate(DateError error, std::string_view text, std::size_t offset,
                              const DateColumn& before) const;
    void FeedOrder(std::int64_t millis, DayOrder proves, std::size_t dateOffset);
    [[noreturn]] void OutOfOrder(const OrderTrack& track, std::size_t column) const;

    const std::string& fileName_;
    const ReadOptions options_;
    std::size_t lineNumber_ = 0;
    std::string_view line_;
    bool headerDone_ = false;
    std::optional<char> givenSeparator_; // by a "sep=" line
    bool commaSeparated_ = true;
    std::size_t expected_ = 0;
    ColumnRoles columns_;

    DateColumn dateColumn_;
    std::size_t orderLine_ = 0;        // where a day-month-year column's order was decided
    std::array<OrderTrack, 2> tracks_; // [1]: day first, while the order is undecided
    std::size_t brokenColumn_[2] = {0, 0};
    std::optional<int> lastOffset_; // the UTC offset of the last zoned time

    // "12.345" reads as a decimal point unless the file's other numbers
    // have decimal commas, which may show only later: the bars and roles of
    // such numbers, in this row and in the rows read.
    struct PointField
    {
        std::size_t bar;
        Role role;
    };
    std::vector<Role> rowPoints_;
    std::vector<PointField> points_;
    std::string firstPoint_; // as written, for the note
    std::string firstPointColumn_;
    std::size_t firstPointLine_ = 0;
    std::size_t decimalCommaLine_ = 0; // the first number with a decimal comma

    BarsFile file_;
    ReadFacts facts_;
    std::vector<double> ticks_; // while every real volume so far is 0
    bool realAllZero_ = true;
    std::array<Tally, 2> nonFiniteVolume_; // real, tick
    std::array<Tally, 2> negativeVolume_;
    std::size_t lastLine_ = 0;
};

void BarsParser::Header(std::string_view line)
{
    if (lineNumber_ == 1) {
        line = line_ = WithoutByteOrderMark(line);
        // Spreadsheets write the separator they used on a line before the
        // header, so that another locale's spreadsheet reads the file.
        if ((givenSeparator_ = SeparatorLine(line))) {
            return;
        }
    }
    if (Trim(line).empty()) {
        throw InputError(Where(lineNumber_, 1) + "expected a header row naming close and volume");
    }
    columns_ = MapHeader(Place(), givenSeparator_ ? *givenSeparator_ : DetectSeparator(line),
                         options_.volumeOptional);
    if (Has(Role::Date)) {
        file_.dateHeader = Header(Role::Date);
        if (Has(Role::Time)) {
            file_.dateHeader += " " + Header(Role::Time);
        }
    }
    file_.hasOhlc = Has(Role::Open) && Has(Role::High) && Has(Role::Low);
    file_.missingPrices = (Has(Role::Open) ? 0 : kNoOpen) | (Has(Role::High) ? 0 : kNoHigh) |
                          (Has(Role::Low) ? 0 : kNoLow);
    commaSeparated_ = columns_.separator == ',';
    headerDone_ = true;
    Expect(expected_);
}

[[noreturn]] void BarsParser::MissingValue(const FieldText& field, Role role) const
{
    const std::string_view text = Trim(field.text);
    const std::string what = role == Role::Date || role == Role::Time ? "a date" : "a number";
    throw InputError(At(field.offset) + "expected " + what + " in column '" + Header(role) +
                     "', found " +
                     (text.empty() ? std::string("an empty field (a missing value)")
                                   : "'" + std::string(text) + "', a missing value" +
                                         (text.size() == 3 && NormalizedName(text) == "nan"
                                              ? " (a NaN that the host is to hold is written nan)"
                                              : "")) +
                     "; --missing skip drops such bars");
}

// A number field that did not read: false for a missing value that is to be
// skipped, else an InputError.
bool BarsParser::NotANumber(NumberStatus status, const FieldText& field, Role role,
                            std::size_t bad) const
{
    if (status == NumberStatus::Missing && options_.missing == ReadOptions::Missing::Skip) {
        return false;
    }
    if (status == NumberStatus::Missing) {
        MissingValue(field, role);
    }
    const std::string text(Trim(field.text));
    const std::string column = "column '" + Header(role) + "'";
    const std::string separator = "'" + SeparatorName(columns_.separator) + "'";
    switch (status) {
    case NumberStatus::OutOfRange:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " is out of the range of a double");
    case NumberStatus::DecimalComma:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " has a decimal comma in a file separated by ',', where a comma in a "
                         "number separates thousands: write numbers with a decimal point, or "
                         "separate the fields by ';'");
    case NumberStatus::AmbiguousComma:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " has a comma that may be a thousands separator or a decimal comma: "
                         "in a file separated by " +
                         separator +
                         " both are written so, and one comma before three digits reads either "
                         "way; write numbers with a decimal point and no thousands separator");
    default:
        throw InputError(At(field.offset + bad) + "expected a number in " + column + ", found '" +
                         text + "'");
    }
}

[[noreturn]] void BarsParser::BadDate(DateError error, std::string_view text, std::size_t offset,
                                      const DateColumn& before) const
{
    const std::string column = "column '" + Header(Role::Date) + "'";
    const std::string shown = "'" + std::string(text) + "' in " + column;
    switch (error) {
    case DateError::OtherForm:
        throw InputError(At(offset) + shown + " is not in the form of the column's first date, " +
                         DateFormName(before));
    case DateError::BadMonth:
        throw InputError(
            At(offset) + shown + " has no month from 1 to 12" +
            (before.order != DayOrder::Unknown
                 ? " in the column's form, " + DateFormName(before) +
                       (orderLine_ == 0 ? std::string(" (as --date-order says)")
                                        : " (as line " + std::to_string(orderLine_) + " shows)")
                 : std::string()));
    case DateError::BadDay:
        throw InputError(At(offset) + shown + " names a day its month lacks");
    case DateError::BadTime:
        throw InputError(At(offset) + shown +
                         " has a time of day that is not H:MM[:SS[.fff]] from 0:00 to 23:59:59, "
                         "with a UTC offset of at most 14 hours (+HH:MM, +HHMM, +HH or Z) if any");
    default:
        throw InputError(At(offset) + "expected a date in " + column + ", found '" +
                         std::string(text) + "'; dates are read as " + kDateForms);
    }
}

// Notes a number read with a point before three digits, or the first one
// with a decimal comma, in a file not separated by ','.
void BarsParser::Points(const FieldText& field, Role role)
{
    const std::string_view text = Trim(field.text);
    if (IsPointBeforeThree(text)) {
        rowPoints_.push_back(role);
        if (firstPoint_.empty()) {
            firstPoint_ = std::string(text);
            firstPointColumn_ = Header(role);
            firstPointLine_ = lineNumber_;
        }
    } else if (decimalCommaLine_ == 0) {
        const std::size_t mark = text.find_last_of(".,");
        if (mark != std::string_view::npos && text[mark] == ',') {
            decimalCommaLine_ = lineNumber_;
        }
    }
}

// In a file with decimal commas, a point before three digits groups
// thousands: "12.345" is 12345. Such a number read as 12.345 is exactly
// that times 1000 once rounded, so only where it lies is kept.
void BarsParser::PointsAsThousands()
{
    if (decimalCommaLine_ == 0 || points_.empty()) {
        return;
    }
    for (const PointField& point : points_) {
        CKXBar& bar = file_.bars[point.bar];
        double* const values[] = {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume};
        const Role roles[] = {Role::Open, Role::High, Role::Low, Role::Close, Role::Volume};
        for (std::size_t k = 0; k < 5; ++k) {
            // A missing open, high or low is the close, and moves with it.
            if (roles[k] == point.role || (point.role == Role::Close && k < 3 && !Has(roles[k]))) {
                *values[k] = std::round(*values[k] * 1000.0);
            }
        }
    }
    facts_.pointsAsThousands = points_.size();
    std::string thousands = firstPoint_;
    thousands.erase(thousands.find('.'), 1);
    facts_.firstPoint = "'" + firstPoint_ + "' in column '" + firstPointColumn_ + "' (line " +
                        std::to_string(firstPointLine_) + ") is " + thousands;
    facts_.decimalCommaLine = decimalCommaLine_;
}

// Counts the times with and without a UTC offset, and where the offset
// changes, for the notes.
void BarsParser::Offset(bool zoned, int minutes)
{
    if (!zoned) {
        if (facts_.unzoned++ == 0) {
            facts_.firstUnzonedLine = lineNumber_;
        }
        return;
    }
    if (facts_.zoned++ == 0) {
        facts_.lowestOffset = facts_.highestOffset = minutes;
    }
    facts_.lowestOffset = std::min(facts_.lowestOffset, minutes);
    facts_.highestOffset = std::max(facts_.highestOffset, minutes);
    if (lastOffset_ && *lastOffset_ != minutes && facts_.offsetChangeLine == 0) {
        facts_.offsetChangeLine = lineNumber_;
    }
    lastOffset_ = minutes;
}

// Reads the bar time of a row: its date field, and its time field when the
// file has one. False for a missing value that is to be skipped.
bool BarsParser::BarTime(const std::array<FieldText, kRoles>& fields, std::int64_t& millis,
                         DayOrder& proves)
{
    const FieldText& field = fields[Slot(Role::Date)];
    const std::string_view text = Trim(field.text);
    const std::size_t offset =
        field.offset + static_cast<std::size_t>(text.data() - field.text.data());
    const DateColumn before = dateColumn_;
    ParsedDate parsed;
    const DateError error = ParseDate(text, dateColumn_, parsed);
    if (error != DateError::None && (text.empty() || IsMissingValue(text))) {
        if (options_.missing == ReadOptions::Missing::Skip) {
            return false;
        }
        MissingValue(field, Role::Date);
    }
    if (error != DateError::None) {
        BadDate(error, text, offset, before);
    }
    millis = parsed.millis;
    proves = parsed.proves;
    if (!Has(Role::Time)) {
        if (parsed.hasTime && dateColumn_.form != DateForm::UnixSeconds &&
            dateColumn_.form != DateForm::UnixMillis) {
            Offset(parsed.zoned, parsed.offsetMinutes);
        }
        return true;
    }
    if (parsed.hasTime) {
        throw InputError(At(offset) + "'" + std::string(text) + "' in column '" +
                         Header(Role::Date) + "'" + " holds a time, but the times are in column '" +
                         Header(Role::Time) + "'");
    }
    const FieldText& timeField = fields[Slot(Role::Time)];
    const std::string_view time = Trim(timeField.text);
    if (time.empty() || IsMissingValue(time)) {
        if (options_.missing == ReadOptions::Missing::Skip) {
            return false;
        }
        MissingValue(timeField, Role::Time);
    }
    UtcOffset zone;
    const std::int64_t ofDay = ParseTimeOfDay(time, &zone);
    if (ofDay < 0) {
        throw InputError(At(timeField.offset) + "expected a time of day " +
                         "(H:MM, H:MM:SS, HHMM or HHMMSS, and a UTC offset if any) in column '" +
                         Header(Role::Time) + "', found '" + std::string(time) + "'");
    }
    millis += ofDay - std::int64_t{zone.minutes} * 60000;
    Offset(zone.given, zone.minutes);
    return true;
}

// For a row with one field too many: a hint when its date is a "Dec 16"
// that a comma split from its year, as a date "Dec 16, 2024" written
// unquoted in a comma-separated file is.
std::string BarsParser::SplitDate(const std::array<FieldText, kRoles>& fields,
                                  std::size_t count) const
{
    if (count != columns_.roles.size() + 1 || !Has(Role::Date)) {
        return {};
    }
    const std::string_view date = Trim(fields[Slot(Role::Date)].text);
    DateColumn probe;
    ParsedDate parsed;
    if (date.empty() || date.front() < 'A' ||
        ParseDate(std::string(date) + ", 2000", probe, parsed) != DateError::None) {
        return {};
    }
    return " ('" + std::string(date) + "' in column '" + Header(Role::Date) +
           "' and the field after it look like one date whose comma splits it: quote such dates, "
           "\"" +
           std::string(date) + ", 2024\")";
}

void BarsParser::Row(std::string_view line)
{
    // Only the fields that are read are kept; the rest are counted. Not
    // zeroed: every role that is read has its field set once the count is
    // found right.
    std::array<FieldText, kRoles> fields;
    std::size_t pos = 0;
    std::size_t count = 0;
    FieldText extra{}; // the first field past the header's, if any
    FieldText unread{};
    // Each field is written straight into its role's slot: a field built
    // aside and copied costs a stall per field.
    const Role* const roles = columns_.roles.data();
    const std::size_t columns = columns_.roles.size();
    const char separator = columns_.separator;
    const LinePlace place = Place();
    while (true) {
        NextField(line, separator, pos,
                  count < columns    ? fields[Slot(roles[count])]
                  : count == columns ? extra
                                     : unread,
                  place);
        ++count;
        if (pos >= line.size()) {
            break;
        }
        ++pos;
    }
    if (count != columns) {
        throw InputError(At(count < columns ? line.size() : extra.offset) + "expected " +
                         std::to_string(columns) + " fields as in the header, found " +
                         std::to_string(count) + SplitDate(fields, count));
    }

    CKXBar bar;
    bar.open = bar.high = bar.low = std::numeric_limits<double>::quiet_NaN();
    bar.volume = std::numeric_limits<double>::quiet_NaN(); // without a volume column
    double tick = 0.0;
    const bool bothVolumes = Has(Role::TickVolume);
    const auto target = [&](Role role) -> double& {
        switch (role) {
        case Role::Open:
            return bar.open;
        case Role::High:
            return bar.high;
        case Role::Low:
            return bar.low;
        case Role::Volume:
            return bar.volume;
        case Role::TickVolume:
            return tick;
        default:
            return bar.close;
        }
    };
    // The fields in column order, so that an error names a row's first bad
    // field, the bar time among them.
    const bool dated = Has(Role::Date);
    std::int64_t millis = 0;
    DayOrder proves = DayOrder::Unknown;
    bool complete = true;
    rowPoints_.clear();
    for (const Role role : columns_.reads) {
        complete = (role == Role::Date ? BarTime(fields, millis, proves)
                                       : Number(fields[Slot(role)], role, target(role))) &&
                   complete;
    }
    if (!complete) {
        facts_.missing.Add(lineNumber_);
        return;
    }
    // Open, high and low that the file lacks are the close.
    for (const Role role : {Role::Open, Role::High, Role::Low}) {
        if (!Has(role)) {
            target(role) = bar.close;
        }
    }

    // Warnings, counted in file order: reversing keeps neighbours neighbours.
    if (!std::isfinite(bar.close)) {
        facts_.nonFiniteClose.Add(lineNumber_);
    }
    const double volumes[2] = {bar.volume, tick};
    // An instrument's unknown volume (as options allow) is no warning.
    const bool volumeKnown =
        !columns_.noVolume && !(options_.volumeOptional && std::isnan(bar.volume));
    for (std::size_t k = volumeKnown ? 0 : 1; k < (bothVolumes ? 2u : 1u); ++k) {
        if (!std::isfinite(volumes[k])) {
            nonFiniteVolume_[k].Add(lineNumber_);
        } else if (volumes[k] < 0) {
            negativeVolume_[k].Add(lineNumber_);
        }
    }
    if (!file_.bars.empty()) {
        const double previous = file_.bars.back().close;
        if (bar.close != previous && formula::Equal(bar.close, previous)) {
            facts_.tinyMoves.Add(lineNumber_);
        }
    }
    if (bothVolumes && realAllZero_) {
        if (bar.volume != 0.0) {
            realAllZero_ = false;
            std::vector<double>().swap(ticks_);
        } else {
            ticks_.push_back(tick);
        }
    }

    for (const Role role : rowPoints_) {
        points_.push_back(PointField{file_.bars.size(), role});
    }
    bar.time = dated ? millis : static_cast<std::int64_t>(file_.bars.size());
    file_.bars.push_back(bar);
    lastLine_ = lineNumber_;
    if (dated) {
        const FieldText& date = fields[Slot(Role::Date)];
        file_.dates.Append(Trim(date.text), Has(Role::Time) ? Trim(fields[Slot(Role::Time)].text)
                                                            : std::string_view());
        FeedOrder(millis, proves, date.offset);
    }
}

void BarsParser::FeedOrder(std::int64_t millis, DayOrder proves, std::size_t dateOffset)
{
    const std::size_t bar = file_.bars.size() - 1;
    const bool undecided =
        dateColumn_.form == DateForm::DayMonthYear && dateColumn_.order == DayOrder::Unknown;
    if (undecided && proves != DayOrder::Unknown) {
        // The first date that tells the order: the bars before it were read
        // month first, and the day-first track saw them as they now are.
        dateColumn_.order = proves;
        orderLine_ = lineNumber_;
        if (proves == DayOrder::DayFirst) {
            for (std::size_t i = 0; i < bar; ++i) {
                file_.bars[i].time = SwapDayAndMonth(file_.bars[i].time);
            }
            tracks_[0] = tracks_[1];
            brokenColumn_[0] = brokenColumn_[1];
        }
        if (tracks_[0].broken) {
            OutOfOrder(tracks_[0], brokenColumn_[0]);
        }
    }
    const bool stillUndecided = undecided && proves == DayOrder::Unknown;
    // An hour repeated as daylight saving time ends is looked for in wall
    // clock times alone, and once the day order is known: the day-first
    // track would move other bars than the month-first one.
    const bool localClock = !stillUndecided && facts_.zoned == 0 &&
                            dateColumn_.form != DateForm::UnixSeconds &&
                            dateColumn_.form != DateForm::UnixMillis;
    const std::size_t repeats = tracks_[0].repeatedHours.count;
    std::int64_t placed = millis;
    if (tracks_[0].Feed(placed, lineNumber_, bar, localClock)) {
        brokenColumn_[0] = CharColumn(line_, dateOffset);
        if (!stillUndecided) {
            OutOfOrder(tracks_[0], brokenColumn_[0]);
        }
    }
    file_.bars[bar].time = placed;
    if (tracks_[0].moveEarlier) {
        for (std::size_t i = 0; i < bar; ++i) {
            file_.bars[i].time += 3'600'000;
        }
    }
    if (repeats == 0 && tracks_[0].repeatedHours.count == 1) {
        facts_.repeatedDate = std::string(file_.dates[bar]);
    }
    if (stillUndecided) {
        std::int64_t swapped = SwapDayAndMonth(millis);
        if (tracks_[1].Feed(swapped, lineNumber_, bar, false)) {
            brokenColumn_[1] = CharColumn(line_, dateOffset);
        }
    }
}

[[noreturn]] void BarsParser::OutOfOrder(const OrderTrack& track, std::size_t column) const
{
    throw InputError(
        Where(track.brokenLine, column) + "'" + std::string(file_.dates[track.brokenBar]) +
        "' in column '" + file_.dateHeader + "' is out of order: the dates before it run " +
        (track.direction > 0 ? "oldest" : "newest") + " first, and line " +
        std::to_string(track.brokenPreviousLine) + " has '" +
        std::string(file_.dates[track.brokenBar - 1]) + "'; a file's dates must run one way" +
        // Local times repeat an hour when daylight saving time ends; the
        // repeats read are within a day's first hours, once a day.
        (track.direction > 0 && track.brokenStep <= 3'600'000
             ? std::string(" (local times that repeat an hour as daylight saving time ends are "
                           "read only before 4:00, once a day; write them in UTC, with their "
                           "UTC offset, or as unix stamps)")
             : std::string()));
}

BarsFile BarsParser::Finish()
{
    if (lineNumber_ == 0 || (!headerDone_ && givenSeparator_)) {
        throw InputError(Where(lineNumber_ == 0 ? 1 : lineNumber_ + 1, 1) +
                         (lineNumber_ == 0 ? "the file is empty; " : "") +
                         "expected a header row naming close and volume");
    }
    if (Has(Role::Date) && !file_.bars.empty() && dateColumn_.form == DateForm::DayMonthYear &&
        dateColumn_.order == DayOrder::Unknown) {
        const std::size_t index = columns_.index[Slot(Role::Date)];
        throw InputError(
            Where(lineNumber_ > 0 && givenSeparator_ ? 2 : 1, columns_.headerColumns[index]) +
            "cannot tell whether column '" + columns_.headers[index] + "' is " +
            DateFormName(dateColumn_) +
            ": no date in it has a day above 12; say which with --date-order mdy "
            "or dmy, or write the dates as YYYY-MM-DD");
    }
    const bool tickUsed = Has(Role::TickVolume) && realAllZero_;
    if (!tickUsed) {
        std::vector<double>().swap(ticks_);
    } else {
        for (std::size_t i = 0; i < file_.bars.size(); ++i) {
            file_.bars[i].volume = ticks_[i];
        }
    }
    PointsAsThousands();
    ReadFacts& facts = facts_;
    facts.fileName = fileName_;
    facts.codePage = columns_.codePage;
    facts.bars = file_.bars.size();
    facts.noVolume = columns_.noVolume;
    facts.tickAsVolume = columns_.tickAsVolume;
    facts.tickBeside = Has(Role::TickVolume);
    facts.tickUsed = tickUsed;
    facts.volumeHeader = Has(Role::Volume) ? Header(Role::Volume) : std::string();
    facts.tickHeader = Has(Role::TickVolume) ? Header(Role::TickVolume) : std::string();
    const OrderTrack& track = tracks_[0];
    facts.direction = track.direction;
    if (track.direction < 0) {
        facts.oldestDate = std::string(file_.dates[file_.dates.size() - 1]);
        facts.oldestLine = lastLine_;
    }
    facts.equalTimes = track.equal;
    facts.repeatedHours = track.repeatedHours;
    if (facts.zoned == 0) {
        facts.unzoned = 0;
    }
    facts.nonFiniteVolume = nonFiniteVolume_[tickUsed ? 1 : 0];
    facts.negativeVolume = negativeVolume_[tickUsed ? 1 : 0];
    file_.notes = NotesOf(facts);
    if (track.direction < 0) {
        std::reverse(file_.bars.begin(), file_.bars.end());
        file_.dates.Reverse();
    }
    file_.unixTimes = Has(Role::Date) && (dateColumn_.form == DateForm::UnixSeconds ||
                                          dateColumn_.form == DateForm::UnixMillis);
    return std::move(file_);
}

} // namespace

BarsFile ParseBars(std::string_view text, const std::string& fileName, const ReadOptions& options)
{
    BarsParser parser(fileName, options);
    SplitLines(text, fileName, parser);
    return parser.Finish();
}

std::string ShownName(const std::string& path)
{
    return path == kStandardInput ? "<stdin>" : path;
}

BarsFile ReadBarsFile(const std::string& given, const ReadOptions& options)
{
    const std::string path = ShownName(given);
    BarsParser parser(path, options);
    ReadFileLines(given, path, options.what, parser);
    return parser.Finish();
}

} // namespace charthost
