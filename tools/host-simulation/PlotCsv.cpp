/*
 * Turns the bars and their plot values into CSV text, going through one fixed buffer so that many
 * small fields become few calls of the callback. WritePlotCsv puts the header line, then a row for
 * each primary bar; numbers are formatted straight into the buffer, while names and dates are
 * copied in and quoted when needed. FormatPlotCsv runs the same path with a callback that collects
 * the pieces in a string.
 */
#include "tools/host-simulation/PlotCsv.h"

#include <charconv>
#include <cstring>

namespace charthost {
namespace {

// A fixed buffer in front of `write`.
class OutputBuffer
{
public:
    explicit OutputBuffer(const std::function<void(std::string_view)>& write)
        : write_(write), data_(kSize, '\0')
    {
    }

    void Put(std::string_view text)
    {
        // used_ never exceeds kSize, so this subtraction cannot wrap around.
        if (text.size() > kSize - used_) {
            Flush();
            if (text.size() > kSize) {
                write_(text);
                return;
            }
        }
        std::memcpy(&data_[used_], text.data(), text.size());
        used_ += text.size();
    }
    void Put(char c)
    {
        if (used_ == kSize) {
            Flush();
        }
        data_[used_++] = c;
    }
    // Room for `size` (at most kSize) more bytes: write them at the pointer
    // returned, then pass their end to Advance.
    char* Room(std::size_t size)
    {
        if (size > kSize - used_) {
            Flush();
        }
        return &data_[used_];
    }
    // Takes the position after the last byte written, not a count, so it must point into the room
    // last handed out.
    void Advance(const char* end) { used_ = static_cast<std::size_t>(end - data_.data()); }
    void Flush()
    {
        if (used_ > 0) {
            write_(std::string_view(data_.data(), used_));
            used_ = 0;
        }
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    // A reference: the callback must outlive the buffer.
    const std::function<void(std::string_view)>& write_;
    std::string data_;
    std::size_t used_ = 0;
};

// Puts a text field, quoted when CSV needs it.
void PutText(OutputBuffer& out, std::string_view text)
{
    // A field such as a"b comes out as "a""b"; one without a comma, quote or line break is put
    // unchanged.
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out.Put(text);
        return;
    }
    out.Put('"');
    for (const char c : text) {
        out.Put(c);
        if (c == '"') {
            out.Put('"');
        }
    }
    out.Put('"');
}

} // namespace

void AppendDouble(std::string& out, double value)
{
    char buffer[32];
    // The result has no terminating NUL, so its end pointer sets the length. The longest double
    // takes 24 characters, which fits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void WritePlotCsv(const BarsFile& bars, const CKXBaseData& base,
                  const std::function<void(std::string_view)>& write)
{
    OutputBuffer out(write);
    const bool dated = !bars.dateHeader.empty();
    out.Put("bar");
    if (dated) {
        out.Put(',');
        PutText(out, bars.dateHeader);
    }
    for (const CKXPlot& plot : base.plots.plots) {
        out.Put(',');
        PutText(out, plot.name);
    }
    out.Put('\n');
    // Most files' dates need no quotes: then none is looked at again.
    const bool quoteDates = bars.dates.AnyNeedsQuotes();
    const std::size_t count = PrimaryBarCount(base);
    constexpr std::size_t kNumber = 32; // room for any double or index, and a comma
    for (std::size_t i = 0; i < count; ++i) {
        // Asked for again before each number, since a flush in between moves the write position
        // back to the start.
        char* at = out.Room(kNumber);
        out.Advance(std::to_chars(at, at + kNumber, i).ptr);
        if (dated) {
            out.Put(',');
            if (quoteDates) {
                PutText(out, bars.dates[i]);
            } else {
                out.Put(bars.dates[i]);
            }
        }
        for (const CKXPlot& plot : base.plots.plots) {
            // One byte more than a number needs, for the comma put in front of it.
            at = out.Room(kNumber + 1);
            *at++ = ',';
            // A plot's values may end before the last bar; the rows beyond them get an empty
            // field, like bars marked as not plotted.
            if (i < plot.values.size() && !IsNotPlotted(plot.values[i])) {
                at = std::to_chars(at, at + kNumber, plot.values[i]).ptr;
            }
            out.Advance(at);
        }
        out.Put('\n');
    }
    // The buffer has no destructor that flushes, so without this call the last rows would be lost.
    out.Flush();
}

std::string FormatPlotCsv(const BarsFile& bars, const CKXBaseData& base)
{
    std::string text;
    WritePlotCsv(bars, base, [&text](std::string_view piece) { text.append(piece); });
    return text;
}

} // namespace charthost
