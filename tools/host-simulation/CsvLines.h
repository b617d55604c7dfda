// The first stage of reading a CSV file: bytes into lines. A file that is
// no CSV text is refused from its first bytes; the text is handed on one
// line at a time (without its line end), from memory or from a file read
// in chunks, so that a file is never held whole. Beside it, what every
// later stage needs of a line: its fields and the place of a byte in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace charthost {

// What lines are handed to, in file order.
class LineSink
{
public:
    // About `lines` more lines are to come (a hint, given at most once).
    virtual void Expect(std::size_t lines) = 0;
    // The next line, without its '\n' (a final '\r' is kept).
    virtual void Line(std::string_view line) = 0;

protected:
    ~LineSink() = default;
};

// Throws InputError naming `fileName` at 1:1 when `start` (the first bytes
// of a file) shows it is no CSV text: an archive, a workbook, UTF-16 or
// binary data, or text whose lines end with CR alone.
void RefuseNonText(std::string_view start, const std::string& fileName);

// Hands `text` to `sink` line by line, after refusing it as RefuseNonText
// does.
void SplitLines(std::string_view text, const std::string& fileName, LineSink& sink);

// Reads the file `path` (or standard input for "-", named `shownName`) in
// chunks and hands its lines to `sink`. A missing, unreadable or directory
// path is an InputError naming the file as `what` ("bars file").
void ReadFileLines(const std::string& path, const std::string& shownName, const char* what,
                   LineSink& sink);

// The line without a UTF-8 byte order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view line);

// The separator a spreadsheet's first line names ("sep=;", also quoted),
// or nothing when the line is no such line.
std::optional<char> SeparatorLine(std::string_view line);

// The text without blanks and tabs at either end.
std::string_view Trim(std::string_view text);

// Whether a line holds nothing but blanks and tabs.
bool IsBlank(std::string_view line);

// The 1-based column of byte `byte` of `line`, in characters: UTF-8
// continuation bytes do not count.
std::size_t CharColumn(std::string_view line, std::size_t byte);

// "\t" for a tab, else the separator itself, for messages.
std::string SeparatorName(char separator);

// A line of a file, for the places that messages name.
struct LinePlace
{
    const std::string& fileName;
    std::size_t number = 0;
    std::string_view text;

    // "file:line:column: " for byte `byte` of this line, the column in
    // characters.
    std::string At(std::size_t byte) const;
    // The same for any line and column.
    std::string Where(std::size_t line, std::size_t column) const;
};

struct FieldText
{
    std::string_view text; // without quotes; a quoted field's "" stay doubled
    std::size_t offset;    // byte offset of `text` in its line
};

// Reads a quoted field at `pos` (at its opening quote) and leaves `pos` at
// the separator after it or at the end of the line; an InputError at
// `place` for a quote that is not closed or not followed by the separator.
FieldText QuotedField(std::string_view line, char separator, std::size_t& pos,
                      const LinePlace& place);

// Reads the field at `pos` and leaves `pos` at the separator after it or
// at the end of the line. Small, so that it is inlined in the row loop; a
// quoted field takes the slower way.
inline void NextField(std::string_view line, char separator, std::size_t& pos, FieldText& field,
                      const LinePlace& place)
{
    const std::size_t start = pos;
    if (pos < line.size() && line[pos] == '"') {
        field = QuotedField(line, separator, pos, place);
        return;
    }
    const char* data = line.data();
    std::size_t end = pos;
    while (end < line.size() && data[end] != separator) {
        ++end;
    }
    pos = end;
    field.text = std::string_view(data + start, end - start);
    field.offset = start;
}

} // namespace charthost
