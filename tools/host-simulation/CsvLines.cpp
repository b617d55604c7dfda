/*
 * Cuts text in memory, or a file or standard input read in chunks, into lines and passes them in
 * order to a LineSink. Both ways run RefuseNonText before the first line goes out, so a sink sees
 * nothing of a refused file. Lines keep a final '\r', which Trim and IsBlank do not count as
 * blank. The other functions work on a single line: they recognise its opening marks, trim it,
 * take a quoted field out of it and turn a byte offset into the column that messages name.
 */
#include "tools/host-simulation/CsvLines.h"

#include "tools/support/Errors.h"
#include "tools/support/FileAccess.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace charthost {
namespace {

// The bytes a file is read in at a time, and so looked at by RefuseNonText.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Standard input belongs to the whole process, so the smart pointer in ReadFileLines may hold it
// but must not close it.
int CloseUnlessStandardInput(std::FILE* file)
{
    return file == stdin ? 0 : std::fclose(file);
}

} // namespace

void RefuseNonText(std::string_view start, const std::string& fileName)
{
    const auto starts = [&](std::string_view magic) {
        return start.substr(0, magic.size()) == magic;
    };
    const char* what = nullptr;
    // The order picks the message: UTF-16 text usually holds NUL bytes too, and a NUL test placed
    // first would hide the more exact advice.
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
        // Judged by the first CR alone: "a\r\nb" passes and "a\rb" is refused. A CR that is the
        // last byte at hand passes, since its '\n' may come with the next chunk.
        what = "has lines that end with CR alone (an old Mac text file): convert them to LF or "
               "CR LF";
    }
    if (what != nullptr) {
        throw InputError(fileName + ":1:1: the file " + what);
    }
}

void SplitLines(std::string_view text, const std::string& fileName, LineSink& sink)
{
    RefuseNonText(text.substr(0, kChunk), fileName);
    sink.Expect(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Without a further '\n' the search gives npos, which the minimum turns into the end of
        // the text. "a\nb" gives "a" and "b"; "a\n" gives "a" alone, as `pos` then equals the
        // size.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        sink.Line(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

// `given` is compared with "-" and nothing else; `path` is what is opened and what messages name.
// The views handed on point into a reused buffer, so a sink must copy whatever it keeps after Line
// returns.
void ReadFileLines(const std::string& given, const std::string& path, const char* what,
                   LineSink& sink)
{
    const bool standardInput = given == "-";
    std::error_code error;
    // Standard input is given the type of a pipe: it passes the two checks below and, being no
    // regular file, counts as size 0 and gets no line estimate.
    const std::filesystem::file_status status =
        standardInput ? std::filesystem::file_status(std::filesystem::file_type::fifo)
                      : std::filesystem::status(PathFromUtf8(path), error);
    if (std::filesystem::is_directory(status)) {
        throw InputError(path + ": is a directory, not a " + what);
    }
    if (!std::filesystem::exists(status)) {
        throw InputError(path + ": cannot open the " + what + ": no such file");
    }
    // Cleared so that a value left by an earlier call is not reported as the reason the open
    // failed.
    errno = 0;
    if (standardInput) {
        SetBinaryMode(stdin);
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
        standardInput ? stdin : OpenFile(path, "rb"), &CloseUnlessStandardInput);
    if (!in) {
        throw InputError(path + ": cannot open the " + what + ": " +
                         (errno != 0 ? std::strerror(errno) : "unreadable"));
    }
    const std::uintmax_t size = std::filesystem::is_regular_file(status)
                                    ? std::filesystem::file_size(PathFromUtf8(path), error)
                                    : 0;

    // Lines are handed on from a buffer of fixed size, so the text is never
    // held whole; a line longer than the buffer grows it.
    std::string buffer(kChunk, '\0');
    std::size_t have = 0;
    std::size_t consumed = 0; // bytes of the file handed on so far
    std::size_t lines = 0;
    bool estimated = false;
    while (true) {
        // Reads in behind the unfinished line kept from the last round. The room is never zero,
        // because a full buffer is doubled below; a read of zero bytes would look like the end of
        // the file.
        const std::size_t got = std::fread(&buffer[have], 1, buffer.size() - have, in.get());
        if (got == 0 && std::ferror(in.get()) != 0) {
            throw InputError(path + ": cannot read the " + what + ": " + std::strerror(errno));
        }
        have += got;
        std::size_t start = 0;
        if (lines == 0) {
            // Before a line is looked for: a binary file may have none.
            RefuseNonText(std::string_view(buffer.data(), have), path);
        }
        while (const void* found = std::memchr(&buffer[start], '\n', have - start)) {
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
            sink.Line(std::string_view(&buffer[start], end - start));
            start = end + 1;
            ++lines;
        }
        consumed += start;
        if (!estimated && size > 0 && lines > 1) {
            // Room for the rest of the file at this chunk's line length;
            // room not touched costs no memory.
            const double perLine = static_cast<double>(consumed) / static_cast<double>(lines);
            // With 1,000,000 bytes handed on in 20,000 lines, a line takes 50 bytes; 4,000,000
            // bytes left then make 80,000 lines, and a tenth more plus 16 gives a hint of 88,016.
            sink.Expect(
                static_cast<std::size_t>(static_cast<double>(size - consumed) / perLine * 1.1) +
                16);
            estimated = true;
        }
        if (got == 0) {
            // What is left here is a last line without '\n'. A file that ends in '\n' leaves
            // nothing, so no empty line is added.
            if (start < have) {
                sink.Line(std::string_view(&buffer[start], have - start));
            }
            break;
        }
        // Moves the unfinished line to the front, over lines already handed on. `have` can equal
        // the buffer's size afterwards only if the full buffer held no '\n'.
        std::memmove(&buffer[0], &buffer[start], have - start);
        have -= start;
        if (have == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
    }
}

std::string_view WithoutByteOrderMark(std::string_view line)
{
    return line.substr(0, 3) == "\xEF\xBB\xBF" ? line.substr(3) : line;
}

std::optional<char> SeparatorLine(std::string_view line)
{
    // Not trimmed: the separator may be a tab.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
        line = line.substr(1, line.size() - 2);
    }
    // Exactly five bytes, the last being the separator. A '\r' still on the line makes it six and
    // gives nothing, so it has to be removed before the call.
    if (line.size() != 5 || (line.substr(0, 4) != "sep=" && line.substr(0, 4) != "SEP=")) {
        return std::nullopt;
    }
    return line[4];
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

std::size_t CharColumn(std::string_view line, std::size_t byte)
{
    // In "é,1" the digit is byte 3 but column 3, not 4, as the second byte of "é" is skipped.
    // Bytes past the end of the line count one column each.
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

std::string LinePlace::At(std::size_t byte) const
{
    return Where(number, CharColumn(text, byte));
}

std::string LinePlace::Where(std::size_t line, std::size_t column) const
{
    return fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

FieldText QuotedField(std::string_view line, char separator, std::size_t& pos,
                      const LinePlace& place)
{
    const std::size_t start = pos;
    std::size_t end = pos + 1;
    while (true) {
        end = line.find('"', end);
        if (end == std::string_view::npos) {
            throw InputError(place.At(start) + "quoted field has no closing quote");
        }
        // A doubled quote is part of the text and is stepped over as a pair. In `"a""b";5` the
        // search stops at byte 5, the text is `a""b` at offset 1, and `pos` ends at the ';' in
        // byte 6.
        if (end + 1 < line.size() && line[end + 1] == '"') {
            end += 2;
            continue;
        }
        break;
    }
    pos = end + 1;
    // A '\r' kept after the closing quote would be refused here as well, so callers pass the line
    // without it.
    if (pos < line.size() && line[pos] != separator) {
        throw InputError(place.At(pos) + "expected '" + SeparatorName(separator) +
                         "' after a quoted field");
    }
    return FieldText{line.substr(start + 1, end - start - 1), start + 1};
}

} // namespace charthost
