#include "tools/host-simulation/BarsCsv.h"

#include "runtime/Compare.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/CsvNumber.h"
#include "tools/support/FileAccess.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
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

// A file that is no CSV text, from its first bytes (the first line, or the
// first chunk read): an archive, a workbook, UTF-16 or binary data, or text
// whose lines end with CR alone. An InputError naming it; else nothing.
// The bytes a file is read in at a time, and so looked at by NotText.
constexpr std::size_t kChunk = std::size_t{1} << 20;

void NotText(std::string_view start, const std::string& fileName)
{
    const auto starts = [&](std::string_view magic) {
        return start.substr(0, magic.size()) == magic;
    };
    const char* what = nullptr;
    if (starts("\x1F\x8B")) {
        what = "is a gzip archive, not CSV text: unpack it first";
    } else if (starts(std::string_view("PK\x03\x04", 4))) {
        what = "is a zip archive (as an .xlsx workbook is), not CSV text: save or unpack it as CSV";
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        what = "is UTF-16 text: save it as UTF-8 (or ASCII) CSV";
    } else if (start.find('\0') != std::string_view::npos) {
        what = "holds NUL bytes: it is binary data (or UTF-16 text without a byte order mark), "
               "not CSV text";
    } else if (const std::size_t cr = start.find('\r');
               cr != std::string_view::npos && cr + 1 < start.size() && start[cr + 1] != '\n') {
        what = "has lines that end with CR alone (an old Mac text file): convert them to LF or "
               "CR LF";
    }
    if (what != nullptr) {
        throw InputError(fileName + ":1:1: the file " + what);
    }
}

// The "+02:00", "-0500" or "+02" that ends a date-time, or nothing.
std::string_view UtcOffset(std::string_view text)
{
    const std::size_t sign = text.find_last_of("+-");
    if (sign == std::string_view::npos || sign < 8 || text.find_first_of("T ") > sign) {
        return {};
    }
    const std::string_view zone = text.substr(sign);
    std::size_t digits = 0;
    for (const char c : zone.substr(1)) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c != ':') {
            return {};
        }
    }
    return digits == 2 || digits == 4 ? zone : std::string_view();
}

enum class Role : std::uint8_t { Ignored, Date, Time, Open, High, Low, Close, Volume, TickVolume };
constexpr std::size_t kRoles = 9;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct RoleName
{
    const char* name; // letters and digits only, lower case
    Role role;
};
constexpr RoleName kRoleNames[] = {
    {"date", Role::Date},          {"day", Role::Date},
    {"dtyyyymmdd", Role::Date},    {"datetime", Role::Date},
    {"timestamp", Role::Date},     {"gmttime", Role::Date},
    {"localtime", Role::Date},     {"opentime", Role::Date},
    {"time", Role::Time},          {"open", Role::Open},
    {"high", Role::High},          {"low", Role::Low},
    {"close", Role::Close},        {"last", Role::Close},
    {"closelast", Role::Close},    {"volume", Role::Volume},
    {"vol", Role::Volume},         {"realvolume", Role::Volume},
    {"realvol", Role::Volume},     {"tickvolume", Role::TickVolume},
    {"tickvol", Role::TickVolume}, {"ticks", Role::TickVolume},
};
const char* const kAcceptedNames =
    "close: close, last, close/last; volume: volume, vol, real volume, tick volume, tickvol, "
    "ticks; optional: open, high, low, and a bar time: date, datetime, timestamp, time, "
    "gmt time, local time, open time, day, dtyyyymmdd, or a date and a time column (any case, "
    "in <angle brackets> or not; blanks, '_', '/' and '.' are ignored)";

// A header's name with only its letters and digits, in lower case:
// "<TICKVOL>", "Tick Volume" and "tick_volume" are one name.
std::string Normalized(std::string_view header)
{
    std::string out;
    for (const char c : header) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

Role RoleOf(std::string_view header)
{
    const std::string name = Normalized(header);
    for (const RoleName& entry : kRoleNames) {
        if (name == entry.name) {
            return entry.role;
        }
    }
    return Role::Ignored;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsBlank(std::string_view line)
{
    return line.empty() || ((line.front() == ' ' || line.front() == '\t') && Trim(line).empty());
}

// The 1-based column of byte `byte` of `line`, in characters: UTF-8
// continuation bytes do not count.
std::size_t CharColumn(std::string_view line, std::size_t byte)
{
    std::size_t column = 1;
    for (std::size_t i = 0; i < std::min(byte, line.size()); ++i) {
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return column + (byte > line.size() ? byte - line.size() : 0);
}

std::string SeparatorName(char separator)
{
    return separator == '\t' ? "\\t" : std::string(1, separator);
}

// The separator of a header row: whichever of ',', ';' and tab it holds most
// of outside quotes; ',' when it holds none.
char DetectSeparator(std::string_view header)
{
    std::size_t counts[3] = {0, 0, 0};
    const char separators[3] = {',', ';', '\t'};
    bool quoted = false;
    for (const char c : header) {
        if (c == '"') {
            quoted = !quoted;
        }
        for (int i = 0; i < 3 && !quoted; ++i) {
            counts[i] += c == separators[i] ? 1 : 0;
        }
    }
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return separators[best];
}

struct FieldText
{
    std::string_view text; // without quotes; a quoted field's "" stay doubled
    std::size_t offset;    // byte offset of `text` in its line
};

// How often something happened, and the line where it first did.
struct Tally
{
    std::size_t count = 0;
    std::size_t firstLine = 0;
    void Add(std::size_t line)
    {
        firstLine = count == 0 ? line : firstLine;
        ++count;
    }
};

// The direction of a column's bar times, fed in file order: the first pair
// that differs sets it, and the first pair against it is remembered.
struct OrderTrack
{
    int direction = 0; // +1 oldest first, -1 newest first, 0 not yet known
    bool any = false;
    std::int64_t previous = 0;
    std::size_t previousLine = 0;
    Tally equal;
    bool broken = false;
    std::size_t brokenLine = 0;
    std::size_t brokenPreviousLine = 0;
    std::size_t brokenBar = 0; // the bar against the direction; the one before it is brokenBar - 1
    std::int64_t brokenStep = 0; // how far that bar's time lies against the direction, in ms

    // Returns true when this time is the first against the direction.
    bool Feed(std::int64_t time, std::size_t line, std::size_t bar)
    {
        bool breaks = false;
        if (any && time == previous) {
            equal.Add(line);
        } else if (any) {
            const int step = time > previous ? 1 : -1;
            direction = direction == 0 ? step : direction;
            if (step != direction && !broken) {
                broken = breaks = true;
                brokenLine = line;
                brokenPreviousLine = previousLine;
                brokenBar = bar;
                brokenStep = (previous - time) * direction;
            }
        }
        any = true;
        previous = time;
        previousLine = line;
        return breaks;
    }
};

// Turns lines into bars: the header first, then one bar per line.
class BarsParser
{
public:
    BarsParser(const std::string& fileName, const ReadOptions& options)
        : fileName_(fileName), options_(options)
    {
        index_.fill(kNone);
        dateColumn_.order = options.dayOrder;
    }

    // About `lines` more lines are to come: room for them, once.
    void Expect(std::size_t lines)
    {
        if (!headerDone_) {
            expected_ = lines;
            return;
        }
        file_.bars.reserve(file_.bars.size() + lines);
        if (index_[Slot(Role::Date)] != kNone) {
            const BarTexts& dates = file_.dates;
            const std::size_t perDate = dates.size() == 0 ? 24 : dates.Bytes() / dates.size() + 2;
            file_.dates.Reserve(dates.size() + lines, dates.Bytes() + lines * perDate);
        }
    }

    void Line(std::string_view line)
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
    static std::size_t Slot(Role role) { return static_cast<std::size_t>(role); }

    // "file:line:column: " with the column in characters.
    std::string Where(std::size_t line, std::size_t column) const
    {
        return fileName_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    }
    // The same for byte `byte` of the current line.
    std::string At(std::size_t byte) const { return Where(lineNumber_, CharColumn(line_, byte)); }
    std::string Header(Role role) const { return headers_[index_[Slot(role)]]; }

    // Reads the field at `pos` and leaves `pos` at the separator after it
    // or at the end of the line. Small, so that it is inlined in the row
    // loop; a quoted field takes the slower way.
    void NextField(std::string_view line, std::size_t& pos, FieldText& field) const
    {
        const std::size_t start = pos;
        if (pos < line.size() && line[pos] == '"') {
            field = QuotedField(line, pos);
            return;
        }
        const char* data = line.data();
        std::size_t end = pos;
        while (end < line.size() && data[end] != separator_) {
            ++end;
        }
        pos = end;
        field.text = std::string_view(data + start, end - start);
        field.offset = start;
    }
    FieldText QuotedField(std::string_view line, std::size_t& pos) const;

    // Reads a number field; false for a missing value that is to be skipped.
    bool Number(const FieldText& field, Role role, double& value)
    {
        std::size_t bad = 0;
        const NumberStatus status = ReadNumber(field.text, separator_, value, bad);
        if (status == NumberStatus::Missing && role == Role::Volume && options_.volumeOptional) {
            value = std::numeric_limits<double>::quiet_NaN(); // an index's volume: not known
            ++missingVolumes_;
            return true;
        }
        return status == NumberStatus::Ok || NotANumber(status, field, role, bad);
    }
    bool NotANumber(NumberStatus status, const FieldText& field, Role role, std::size_t bad) const;

    void Header(std::string_view line);
    void Row(std::string_view line);
    bool BarTime(const std::array<FieldText, kRoles>& fields, std::int64_t& millis,
                 DayOrder& proves);
    [[noreturn]] void MissingValue(const FieldText& field, Role role) const;
    [[noreturn]] void BadDate(DateError error, std::string_view text, std::size_t offset,
                              const DateColumn& before) const;
    void FeedOrder(std::int64_t millis, DayOrder proves, std::size_t dateOffset);
    [[noreturn]] void OutOfOrder(const OrderTrack& track, std::size_t column) const;
    void AddNotes();

    const std::string& fileName_;
    const ReadOptions options_;
    std::size_t lineNumber_ = 0;
    std::string_view line_;
    bool headerDone_ = false;
    char separator_ = ',';
    std::size_t expected_ = 0;

    std::vector<Role> roles_;
    std::vector<std::string> headers_;
    std::vector<std::size_t> headerColumns_; // in characters
    std::array<std::size_t, kRoles> index_{};
    bool tickAsVolume_ = false;      // the file has tick volume only
    bool noVolume_ = false;          // no volume column, as options allow: volumes are NaN
    std::size_t missingVolumes_ = 0; // missing volume values read as NaN, as options allow
    // The number columns the file has, in its column order, so that an error
    // names a row's first bad field.
    std::vector<Role> numbers_;

    DateColumn dateColumn_;
    std::size_t orderLine_ = 0;        // where a day-month-year column's order was decided
    std::array<OrderTrack, 2> tracks_; // [1]: day first, while the order is undecided
    std::size_t brokenColumn_[2] = {0, 0};

    BarsFile file_;
    std::vector<double> ticks_; // while every real volume so far is 0
    bool realAllZero_ = true;
    Tally missing_;
    Tally nonFiniteClose_;
    std::array<Tally, 2> nonFiniteVolume_; // real, tick
    std::array<Tally, 2> negativeVolume_;
    Tally tinyMoves_;
    std::size_t lastLine_ = 0;
};

void BarsParser::Header(std::string_view line)
{
    if (lineNumber_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.remove_prefix(3); // a UTF-8 byte order mark
        line_ = line;
    }
    if (Trim(line).empty()) {
        throw InputError(Where(1, 1) + "expected a header row naming close and volume");
    }
    separator_ = DetectSeparator(line);
    std::size_t pos = 0;
    while (true) {
        FieldText field;
        NextField(line, pos, field);
        headers_.emplace_back(Trim(field.text));
        headerColumns_.push_back(CharColumn(line, field.offset));
        const Role role = RoleOf(headers_.back());
        roles_.push_back(role);
        std::size_t& index = index_[Slot(role)];
        if (role != Role::Ignored && index != kNone) {
            const std::string& first = headers_[index];
            throw InputError(
                At(field.offset) +
                (Normalized(first) == Normalized(headers_.back())
                     ? "second '" + headers_.back() + "' column; each column may appear once"
                     : "'" + headers_.back() + "' is a second column of the kind of '" + first +
                           "'; each may appear once"));
        }
        if (role != Role::Ignored) {
            index = roles_.size() - 1;
        }
        if (pos >= line.size()) {
            break;
        }
        ++pos;
    }
    // A time column alone is the bar time; beside a date column, its time of day.
    if (index_[Slot(Role::Time)] != kNone && index_[Slot(Role::Date)] == kNone) {
        std::swap(index_[Slot(Role::Time)], index_[Slot(Role::Date)]);
        roles_[index_[Slot(Role::Date)]] = Role::Date;
    }
    if (index_[Slot(Role::TickVolume)] != kNone && index_[Slot(Role::Volume)] == kNone) {
        tickAsVolume_ = true;
        std::swap(index_[Slot(Role::TickVolume)], index_[Slot(Role::Volume)]);
        roles_[index_[Slot(Role::Volume)]] = Role::Volume;
    }
    const bool noClose = index_[Slot(Role::Close)] == kNone;
    noVolume_ = index_[Slot(Role::Volume)] == kNone && options_.volumeOptional;
    const bool noVolume = index_[Slot(Role::Volume)] == kNone && !noVolume_;
    if (noClose || noVolume) {
        std::string found;
        for (const std::string& header : headers_) {
            found += (found.empty() ? "'" : ", '") + header + "'";
        }
        throw InputError(Where(lineNumber_, 1) + "header has no " +
                         (noClose && noVolume ? "close and no volume"
                          : noClose           ? "close"
                                              : "volume") +
                         " column; found " + found + "; names accepted: " + kAcceptedNames);
    }
    for (const Role role :
         {Role::Close, Role::Volume, Role::TickVolume, Role::Open, Role::High, Role::Low}) {
        if (index_[Slot(role)] != kNone) {
            numbers_.push_back(role);
        }
    }
    std::sort(numbers_.begin(), numbers_.end(),
              [this](Role a, Role b) { return index_[Slot(a)] < index_[Slot(b)]; });
    file_.hasOhlc = index_[Slot(Role::Open)] != kNone && index_[Slot(Role::High)] != kNone &&
                    index_[Slot(Role::Low)] != kNone;
    if (index_[Slot(Role::Date)] != kNone) {
        file_.dateHeader = Header(Role::Date);
        if (index_[Slot(Role::Time)] != kNone) {
            file_.dateHeader += " " + Header(Role::Time);
        }
    }
    headerDone_ = true;
    Expect(expected_);
}

[[noreturn]] void BarsParser::MissingValue(const FieldText& field, Role role) const
{
    const std::string_view text = Trim(field.text);
    const std::string what = role == Role::Date || role == Role::Time ? "a date" : "a number";
    throw InputError(At(field.offset) + "expected " + what + " in column '" +
                     headers_[index_[Slot(role)]] + "', found " +
                     (text.empty() ? std::string("an empty field (a missing value)")
                                   : "'" + std::string(text) + "', a missing value" +
                                         (text.size() == 3 && Normalized(text) == "nan"
                                              ? " (a NaN that the host is to hold is written nan)"
                                              : "")) +
                     "; --missing skip drops such bars");
}

FieldText BarsParser::QuotedField(std::string_view line, std::size_t& pos) const
{
    const std::size_t start = pos;
    std::size_t end = pos + 1;
    while (true) {
        end = line.find('"', end);
        if (end == std::string_view::npos) {
            throw InputError(At(start) + "quoted field has no closing quote");
        }
        if (end + 1 < line.size() && line[end + 1] == '"') {
            end += 2;
            continue;
        }
        break;
    }
    pos = end + 1;
    if (pos < line.size() && line[pos] != separator_) {
        throw InputError(At(pos) + "expected '" + SeparatorName(separator_) +
                         "' after a quoted field");
    }
    return FieldText{line.substr(start + 1, end - start - 1), start + 1};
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
    const std::string column = "column '" + headers_[index_[Slot(role)]] + "'";
    switch (status) {
    case NumberStatus::OutOfRange:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " is out of the range of a double");
    case NumberStatus::DecimalComma:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " has a decimal comma: write numbers with a decimal point");
    case NumberStatus::AmbiguousComma:
        throw InputError(At(field.offset + bad) + "'" + text + "' in " + column +
                         " has a comma that may be a thousands separator or a decimal comma: "
                         "write numbers with a decimal point and no thousands separator");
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
        if (const std::string_view zone = UtcOffset(text); !zone.empty()) {
            throw InputError(At(offset) + shown + " has a UTC offset (" + std::string(zone) +
                             "), which is not read: write every time in one zone without an "
                             "offset (or Z), or as unix stamps");
        }
        throw InputError(At(offset) + shown +
                         " has a time of day that is not H:MM[:SS[.fff]] from 0:00 to 23:59:59");
    default:
        throw InputError(At(offset) + "expected a date in " + column + ", found '" +
                         std::string(text) + "'; dates are read as " + kDateForms);
    }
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
    if (index_[Slot(Role::Time)] == kNone) {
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
    const std::int64_t ofDay = ParseTimeOfDay(time);
    if (ofDay < 0) {
        throw InputError(At(timeField.offset) + "expected a time of day " +
                         "(H:MM, H:MM:SS, HHMM or HHMMSS) in column '" + Header(Role::Time) +
                         "', found '" + std::string(time) + "'");
    }
    millis += ofDay;
    return true;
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
    const Role* const roles = roles_.data();
    const std::size_t columns = roles_.size();
    while (true) {
        NextField(line, pos,
                  count < columns    ? fields[Slot(roles[count])]
                  : count == columns ? extra
                                     : unread);
        ++count;
        if (pos >= line.size()) {
            break;
        }
        ++pos;
    }
    if (count != roles_.size()) {
        throw InputError(At(count < roles_.size() ? line.size() : extra.offset) + "expected " +
                         std::to_string(roles_.size()) + " fields as in the header, found " +
                         std::to_string(count));
    }

    CKXBar bar;
    bar.open = bar.high = bar.low = std::numeric_limits<double>::quiet_NaN();
    bar.volume = std::numeric_limits<double>::quiet_NaN(); // without a volume column
    double tick = 0.0;
    const bool bothVolumes = index_[Slot(Role::TickVolume)] != kNone;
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
    bool complete = true;
    for (const Role role : numbers_) {
        complete = Number(fields[Slot(role)], role, target(role)) && complete;
    }
    // Open, high and low that the file lacks are the close.
    for (const Role role : {Role::Open, Role::High, Role::Low}) {
        if (index_[Slot(role)] == kNone) {
            target(role) = bar.close;
        }
    }
    const bool dated = index_[Slot(Role::Date)] != kNone;
    std::int64_t millis = 0;
    DayOrder proves = DayOrder::Unknown;
    if (dated && complete) {
        complete = BarTime(fields, millis, proves);
    }
    if (!complete) {
        missing_.Add(lineNumber_);
        return;
    }

    // Warnings, counted in file order: reversing keeps neighbours neighbours.
    if (!std::isfinite(bar.close)) {
        nonFiniteClose_.Add(lineNumber_);
    }
    const double volumes[2] = {bar.volume, tick};
    // An instrument's unknown volume (as options allow) is no warning.
    const bool volumeKnown = !noVolume_ && !(options_.volumeOptional && std::isnan(bar.volume));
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
            tinyMoves_.Add(lineNumber_);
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

    bar.time = dated ? millis : static_cast<std::int64_t>(file_.bars.size());
    file_.bars.push_back(bar);
    lastLine_ = lineNumber_;
    if (dated) {
        const FieldText& date = fields[Slot(Role::Date)];
        file_.dates.Append(Trim(date.text), index_[Slot(Role::Time)] != kNone
                                                ? Trim(fields[Slot(Role::Time)].text)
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
    if (tracks_[0].Feed(millis, lineNumber_, bar)) {
        brokenColumn_[0] = CharColumn(line_, dateOffset);
        if (!stillUndecided) {
            OutOfOrder(tracks_[0], brokenColumn_[0]);
        }
    }
    if (stillUndecided && tracks_[1].Feed(SwapDayAndMonth(millis), lineNumber_, bar)) {
        brokenColumn_[1] = CharColumn(line_, dateOffset);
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
        // Local times repeat an hour when daylight saving time ends.
        (track.direction > 0 && track.brokenStep <= 3'600'000
             ? std::string(" (local times that repeat an hour as daylight saving time ends? write "
                           "them in UTC, or as unix stamps)")
             : std::string()));
}

std::string Percent(std::size_t part, std::size_t whole)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%",
                  whole == 0 ? 0.0
                             : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return buffer;
}

// "1 close", "2 closes".
std::string Count(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Bars(std::size_t count)
{
    return Count(count, "bar", "bars");
}

// "1 bar has", "2 bars have".
std::string BarsHave(std::size_t count)
{
    return Count(count, "bar has", "bars have");
}

std::string FirstAt(const Tally& tally)
{
    return " (first at line " + std::to_string(tally.firstLine) + ")";
}

void BarsParser::AddNotes()
{
    std::vector<std::string>& notes = file_.notes;
    const std::string file = fileName_ + ": ";
    const std::string warning = file + "warning: ";
    const std::size_t bars = file_.bars.size();
    const std::size_t used = index_[Slot(Role::TickVolume)] != kNone && realAllZero_ ? 1 : 0;
    if (noVolume_) {
        notes.push_back(file + "no volume column: every volume reads NaN");
    } else if (tickAsVolume_) {
        notes.push_back(file + "volume from column '" + Header(Role::Volume) +
                        "' (tick volume): the file has no real volume");
    } else if (index_[Slot(Role::TickVolume)] != kNone) {
        notes.push_back(file + "volume from column '" +
                        Header(used == 1 ? Role::TickVolume : Role::Volume) + "' (" +
                        (used == 1 ? "tick volume), as column '" + Header(Role::Volume) +
                                         "' (real volume) is all zero"
                                   : "real volume); column '" + Header(Role::TickVolume) +
                                         "' (tick volume) is not used"));
    }
    if (missingVolumes_ > 0) {
        notes.push_back(file + Count(missingVolumes_, "bar has", "bars have") +
                        " no volume: it reads NaN there");
    }
    if (missing_.count > 0) {
        notes.push_back(file + "skipped " + Bars(missing_.count) + " with a missing value" +
                        FirstAt(missing_));
    }
    if (tracks_[0].direction < 0) {
        notes.push_back(file + "dates run newest first: bars reversed, so that bar 0 is the " +
                        "oldest ('" + std::string(file_.dates[file_.dates.size() - 1]) +
                        "', line " + std::to_string(lastLine_) + ")");
    }
    if (tracks_[0].equal.count > 0) {
        notes.push_back(warning + BarsHave(tracks_[0].equal.count) + " the time of the bar before" +
                        FirstAt(tracks_[0].equal));
    }
    const Tally& nonFiniteVolume = nonFiniteVolume_[used];
    if (nonFiniteClose_.count + nonFiniteVolume.count > 0) {
        const Tally& first =
            nonFiniteClose_.count > 0 && (nonFiniteVolume.count == 0 ||
                                          nonFiniteClose_.firstLine < nonFiniteVolume.firstLine)
                ? nonFiniteClose_
                : nonFiniteVolume;
        notes.push_back(warning + "NaN or infinite values in " +
                        Count(nonFiniteClose_.count, "close", "closes") + " and " +
                        Count(nonFiniteVolume.count, "volume", "volumes") + FirstAt(first) +
                        ": the runtime's comparisons take a NaN difference for a rise, and a "
                        "NaN or infinite volume makes every later total NaN or infinite");
    }
    const Tally& negative = negativeVolume_[used];
    if (negative.count > 0) {
        notes.push_back(warning + BarsHave(negative.count) + " a negative volume" +
                        FirstAt(negative) + ": on-balance volume then moves against the close");
    }
    if (tinyMoves_.count > 0) {
        notes.push_back(warning + std::to_string(tinyMoves_.count) + " of " + Bars(bars) + " (" +
                        Percent(tinyMoves_.count, bars) +
                        ") have a close within 1e-7 of the previous close but not equal to it" +
                        FirstAt(tinyMoves_) +
                        ": the runtime's comparisons count these moves as no change");
    }
}

BarsFile BarsParser::Finish()
{
    if (lineNumber_ == 0) {
        throw InputError(Where(1, 1) +
                         "the file is empty; expected a header row naming close and volume");
    }
    if (index_[Slot(Role::Date)] != kNone && !file_.bars.empty() &&
        dateColumn_.form == DateForm::DayMonthYear && dateColumn_.order == DayOrder::Unknown) {
        const std::size_t index = index_[Slot(Role::Date)];
        throw InputError(Where(1, headerColumns_[index]) + "cannot tell whether column '" +
                         headers_[index] + "' is " + DateFormName(dateColumn_) +
                         ": no date in it has a day above 12; say which with --date-order mdy "
                         "or dmy, or write the dates as YYYY-MM-DD");
    }
    if (!realAllZero_ || index_[Slot(Role::TickVolume)] == kNone) {
        std::vector<double>().swap(ticks_);
    } else {
        for (std::size_t i = 0; i < file_.bars.size(); ++i) {
            file_.bars[i].volume = ticks_[i];
        }
    }
    AddNotes();
    if (tracks_[0].direction < 0) {
        std::reverse(file_.bars.begin(), file_.bars.end());
        file_.dates.Reverse();
    }
    file_.unixTimes =
        index_[Slot(Role::Date)] != kNone &&
        (dateColumn_.form == DateForm::UnixSeconds || dateColumn_.form == DateForm::UnixMillis);
    return std::move(file_);
}

} // namespace

BarsFile ParseBars(std::string_view text, const std::string& fileName, const ReadOptions& options)
{
    NotText(text.substr(0, kChunk), fileName);
    BarsParser parser(fileName, options);
    parser.Expect(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        parser.Line(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parser.Finish();
}

std::string ShownName(const std::string& path)
{
    return path == kStandardInput ? "<stdin>" : path;
}

namespace {

int CloseUnlessStandardInput(std::FILE* file)
{
    return file == stdin ? 0 : std::fclose(file);
}

} // namespace

BarsFile ReadBarsFile(const std::string& given, const ReadOptions& options)
{
    const bool standardInput = given == kStandardInput;
    const std::string path = ShownName(given);
    std::error_code error;
    const std::filesystem::file_status status =
        standardInput ? std::filesystem::file_status(std::filesystem::file_type::fifo)
                      : std::filesystem::status(PathFromUtf8(path), error);
    if (std::filesystem::is_directory(status)) {
        throw InputError(path + ": is a directory, not a " + options.what);
    }
    if (!std::filesystem::exists(status)) {
        throw InputError(path + ": cannot open the " + options.what + ": no such file");
    }
    errno = 0;
    if (standardInput) {
        SetBinaryMode(stdin);
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
        standardInput ? stdin : OpenFile(path, "rb"), &CloseUnlessStandardInput);
    if (!in) {
        throw InputError(path + ": cannot open the " + options.what + ": " +
                         (errno != 0 ? std::strerror(errno) : "unreadable"));
    }
    const std::uintmax_t size = std::filesystem::is_regular_file(status)
                                    ? std::filesystem::file_size(PathFromUtf8(path), error)
                                    : 0;

    // Lines are handed on from a buffer of fixed size, so the text is never
    // held whole; a line longer than the buffer grows it.
    BarsParser parser(path, options);
    std::string buffer(kChunk, '\0');
    std::size_t have = 0;
    std::size_t consumed = 0; // bytes of the file handed on so far
    std::size_t lines = 0;
    bool estimated = false;
    while (true) {
        const std::size_t got = std::fread(&buffer[have], 1, buffer.size() - have, in.get());
        if (got == 0 && std::ferror(in.get()) != 0) {
            throw InputError(path + ": cannot read the " + options.what + ": " +
                             std::strerror(errno));
        }
        have += got;
        std::size_t start = 0;
        if (lines == 0 && start == 0) {
            // Before a line is looked for: a binary file may have none.
            NotText(std::string_view(buffer.data(), have), path);
        }
        while (const void* found = std::memchr(&buffer[start], '\n', have - start)) {
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
            parser.Line(std::string_view(&buffer[start], end - start));
            start = end + 1;
            ++lines;
        }
        consumed += start;
        if (!estimated && size > 0 && lines > 1) {
            // Room for the rest of the file at this chunk's line length;
            // room not touched costs no memory.
            const double perLine = static_cast<double>(consumed) / static_cast<double>(lines);
            parser.Expect(
                static_cast<std::size_t>(static_cast<double>(size - consumed) / perLine * 1.1) +
                16);
            estimated = true;
        }
        if (got == 0) {
            if (start < have) {
                parser.Line(std::string_view(&buffer[start], have - start));
            }
            break;
        }
        std::memmove(&buffer[0], &buffer[start], have - start);
        have -= start;
        if (have == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
    }
    return parser.Finish();
}

} // namespace charthost
