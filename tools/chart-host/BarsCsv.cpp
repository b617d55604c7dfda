/*
 * Turns CSV text into one CKXBar per data row. ReadBarsFile loads the whole file and hands it to
 * ParseBars, which takes the header first: it fixes the separator, the field count and where each
 * known column sits, and later rows are split and checked against these. Lines and fields are
 * views into the loaded text, so that text must stay alive and unchanged during the parse; the
 * result holds its own copies. A fault in the text ends the parse with an InputError that starts
 * with file, line and column, so no partial result comes back.
 */
#include "tools/chart-host/BarsCsv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace charthost {
namespace {

// The order must match kColumnNames, and Date must stay first: ColumnOf matches it by several
// names and starts its loop at Open.
enum Column : std::size_t { Date, Open, High, Low, Close, Volume, ColumnCount };
constexpr std::array<const char*, ColumnCount> kColumnNames{"date", "open",  "high",
                                                            "low",  "close", "volume"};
// Marks a column the header does not have.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Field
{
    std::string_view text; // without quotes; a quoted field with "" keeps them doubled
    std::size_t column;    // 1-based column of the field's first character
};

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for a negative char, which
    // bytes above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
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

// Splits one line into fields without allocating beyond `fields`' storage.
class LineReader
{
public:
    // Only a reference is kept, so the name must outlive the reader.
    LineReader(const std::string& fileName) : fileName_(fileName) {}

    void SetSeparator(char separator) { separator_ = separator; }
    char Separator() const { return separator_; }

    // Columns count bytes, so a multi-byte UTF-8 character moves the ones after it by more than
    // one.
    std::string Where(std::size_t line, std::size_t column) const
    {
        return fileName_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    }

    // Each pass takes one field, then stops at the line's end or steps over one separator. A
    // trailing separator therefore yields a last empty field: "a,b," gives three. An empty line
    // gives one empty field.
    void Split(std::string_view line, std::size_t lineNumber, std::vector<Field>& fields) const
    {
        fields.clear();
        std::size_t pos = 0;
        while (true) {
            const std::size_t start = pos;
            // A quote opens a quoted field only as its very first character; after a space or a
            // letter it is ordinary text.
            if (pos < line.size() && line[pos] == '"') {
                std::size_t end = pos + 1;
                while (true) {
                    end = line.find('"', end);
                    if (end == std::string_view::npos) {
                        throw InputError(Where(lineNumber, start + 1) +
                                         "quoted field has no closing quote");
                    }
                    // A doubled quote is content, so the search resumes after the pair. In "a""b"
                    // the quotes at offsets 2 and 3 are skipped, the one at 5 closes, and the text
                    // is a""b.
                    if (end + 1 < line.size() && line[end + 1] == '"') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                fields.push_back({line.substr(start + 1, end - start - 1), start + 1});
                pos = end + 1;
                if (pos < line.size() && line[pos] != separator_) {
                    throw InputError(Where(lineNumber, pos + 1) + "expected '" +
                                     SeparatorName(separator_) + "' after a quoted field");
                }
            } else {
                // With no further separator find returns npos, which min turns into the line's
                // end.
                const std::size_t end = std::min(line.find(separator_, pos), line.size());
                fields.push_back({line.substr(start, end - start), start + 1});
                pos = end;
            }
            if (pos >= line.size()) {
                return;
            }
            ++pos; // the separator
        }
    }

    static std::string SeparatorName(char separator)
    {
        return separator == '\t' ? "\\t" : std::string(1, separator);
    }

private:
    const std::string& fileName_;
    char separator_ = ',';
};

// The separator of a header row: whichever of ',', ';' and tab it holds most
// of outside quotes; ',' when it holds none.
char DetectSeparator(std::string_view header)
{
    std::size_t counts[3] = {0, 0, 0};
    const char separators[3] = {',', ';', '\t'};
    bool quoted = false;
    // A doubled quote flips the state twice and so leaves it unchanged.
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
        // Strictly greater, so a tie keeps the earlier candidate: one comma and one semicolon
        // choose the comma.
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return separators[best];
}

// Expects a trimmed, lower-case name; ParseBars ignores a column that gets no value here.
std::optional<Column> ColumnOf(const std::string& name)
{
    if (name == "date" || name == "time" || name == "datetime" || name == "timestamp") {
        return Date;
    }
    for (std::size_t c = Open; c < ColumnCount; ++c) {
        if (name == kColumnNames[c]) {
            return static_cast<Column>(c);
        }
    }
    return std::nullopt;
}

// The whole trimmed field must be a number. from_chars ignores the locale and takes no leading
// plus sign; the checks run from the most specific message to the general one.
double ParseNumber(const Field& field, const LineReader& reader, std::size_t line,
                   const std::string& header)
{
    const std::string_view text = Trim(field.text);
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // Needs the whole field consumed: "1e999" is reported here, while "1e999x" falls through to
    // the general message.
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
        throw InputError(reader.Where(line, field.column) + "'" + std::string(text) +
                         "' in column '" + header + "' is out of the range of a double");
    }
    // "1,5" in a semicolon file stops at the comma. The test against end must come before the
    // dereference.
    if (!text.empty() && result.ptr != end && *result.ptr == ',' && reader.Separator() != ',') {
        throw InputError(reader.Where(line, field.column) + "'" + std::string(text) +
                         "' in column '" + header +
                         "' has a decimal comma: write numbers with a decimal point");
    }
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        const std::string shown =
            text.empty() ? "an empty field (a missing value)" : "'" + std::string(text) + "'";
        const std::size_t column =
            result.ptr != end && !text.empty()
                ? field.column + static_cast<std::size_t>(result.ptr - field.text.data())
                : field.column;
        throw InputError(reader.Where(line, column) + "expected a number in column '" + header +
                         "', found " + shown);
    }
    return value;
}

} // namespace

BarsFile ParseBars(std::string_view text, const std::string& fileName)
{
    LineReader reader(fileName);
    // Left in place, the mark would stick to the first header name and keep it from matching.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3); // a UTF-8 byte order mark
    }

    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    // Counts blank lines too, so messages give the file's own line numbers. Strips LF and CRLF
    // endings; a final newline adds no extra line.
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) {
            return false;
        }
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos = end < text.size() ? end + 1 : text.size(); // never past the end
        ++lineNumber;
        return true;
    };

    std::string_view line;
    if (text.empty()) {
        throw InputError(reader.Where(1, 1) +
                         "the file is empty; expected a header row naming close and volume");
    }
    // A blank first line is an error, unlike blank lines further down, which are skipped.
    if (!nextLine(line) || Trim(line).empty()) {
        throw InputError(reader.Where(1, 1) + "expected a header row naming close and volume");
    }
    reader.SetSeparator(DetectSeparator(line));
    std::vector<Field> fields;
    reader.Split(line, lineNumber, fields);
    // Includes ignored columns, since rows must match the header's full width.
    const std::size_t fieldCount = fields.size();
    std::array<std::size_t, ColumnCount> index;
    index.fill(kNone);
    std::vector<std::string> headers;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        headers.emplace_back(Trim(fields[i].text));
        const std::optional<Column> column = ColumnOf(Lower(headers.back()));
        if (!column) {
            continue;
        }
        // The date names share one slot, so a header with both "date" and "time" is rejected here.
        if (index[*column] != kNone) {
            throw InputError(reader.Where(lineNumber, fields[i].column) + "second '" +
                             headers.back() + "' column; each column may appear once");
        }
        index[*column] = i;
    }
    for (Column required : {Close, Volume}) {
        if (index[required] == kNone) {
            throw InputError(reader.Where(1, line.size() + 1) + "header has no '" +
                             kColumnNames[required] + "' column");
        }
    }

    BarsFile file;
    // With only some of the three present this stays false, yet those present are still read.
    file.hasOhlc = index[Open] != kNone && index[High] != kNone && index[Low] != kNone;
    if (index[Date] != kNone) {
        file.dateHeader = headers[index[Date]];
    }
    // One bar per remaining line; a rough count spares the vectors' regrowth.
    const auto expected =
        static_cast<std::size_t>(std::count(text.begin() + pos, text.end(), '\n'));
    // One more for a last line without a newline.
    file.bars.reserve(expected + 1);
    if (index[Date] != kNone) {
        file.dates.reserve(expected + 1);
    }

    auto number = [&](Column column, double fallback) {
        return index[column] == kNone
                   ? fallback
                   : ParseNumber(fields[index[column]], reader, lineNumber, headers[index[column]]);
    };
    while (nextLine(line)) {
        // Trim removes tabs, so in a tab-separated file a row of nothing but tabs is skipped too.
        if (Trim(line).empty()) {
            continue;
        }
        reader.Split(line, lineNumber, fields);
        if (fields.size() != fieldCount) {
            // A short row is reported just past its end, a long one at its first surplus field.
            const std::size_t column =
                fields.size() < fieldCount ? line.size() + 1 : fields[fieldCount].column;
            throw InputError(reader.Where(lineNumber, column) + "expected " +
                             std::to_string(fieldCount) + " fields as in the header, found " +
                             std::to_string(fields.size()));
        }
        CKXBar bar;
        // Counts bars, not lines, so skipped blank lines leave no gap.
        bar.time = static_cast<std::int64_t>(file.bars.size());
        // Close comes first because it stands in for a missing open, high or low.
        bar.close = number(Close, 0.0);
        bar.volume = number(Volume, 0.0);
        bar.open = number(Open, bar.close);
        bar.high = number(High, bar.close);
        bar.low = number(Low, bar.close);
        file.bars.push_back(bar);
        // Added in the same pass as the bar, which keeps dates and bars at matching indices.
        if (index[Date] != kNone) {
            file.dates.emplace_back(Trim(fields[index[Date]].text));
        }
    }
    return file;
}

BarsFile ReadBarsFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // On Linux a stream can open a directory and fail only on reading, so it is turned away
    // beforehand.
    if (std::filesystem::is_directory(status)) {
        throw InputError(path + ": is a directory, not a bars file");
    }
    if (!std::filesystem::exists(status)) {
        throw InputError(path + ": cannot open the bars file: no such file");
    }
    // Cleared so that an older error is not reported as this one; still zero after a failure, it
    // gives "unreadable".
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path + ": cannot open the bars file: " +
                         (errno != 0 ? std::strerror(errno) : "unreadable"));
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw InputError(path + ": cannot read the bars file");
    }
    return ParseBars(text, path);
}

} // namespace charthost
