// chart-host's job done plainly, as the floor that chart-host's end-to-end
// time and memory are measured against (scripts/csv-speed.sh):
//   obv-plain-csv MODULE BARS.csv OUT.csv
// BARS.csv is a daily file whose columns are date, open, high, low, close
// and volume, oldest first. It is read in one sized read and parsed with
// from_chars into the chart record's bar list; the module's Execute runs
// over the record once; the plot is written with to_chars through a 64 kB
// buffer, in chart-host's output format. No checks beyond what the parse
// needs: this is the floor, not a tool.
#include "host/DataSources.h"
#include "host/KXBaseData.h"
#include "host/PluginModule.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "obv-plain-csv: %s\n", message.c_str());
    return 2;
}

// A 64 kB buffer in front of a file.
class Output
{
public:
    explicit Output(std::FILE* file) : file_(file) {}
    char* Room(std::size_t size)
    {
        if (used_ + size > sizeof data_) {
            Flush();
        }
        return data_ + used_;
    }
    void Advance(char* end) { used_ = static_cast<std::size_t>(end - data_); }
    void Put(std::string_view text)
    {
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        Advance(at + text.size());
    }
    void Flush()
    {
        std::fwrite(data_, 1, used_, file_);
        used_ = 0;
    }

private:
    std::FILE* file_;
    char data_[1 << 16];
    std::size_t used_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return Fail("usage: obv-plain-csv MODULE BARS.csv OUT.csv");
    }
    CPluginModule module(argv[1]);
    const CPluginModule::ExecuteFunction execute = module.Execute();
    if (execute == nullptr) {
        return Fail(module.Error());
    }

    std::FILE* in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        return Fail(std::string("cannot open ") + argv[2]);
    }
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(argv[2])), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), in);
    std::fclose(in);
    if (got != text.size()) {
        return Fail(std::string("cannot read ") + argv[2]);
    }

    const char* p = text.data();
    const char* const end = p + text.size();
    const char* headerEnd = static_cast<const char*>(std::memchr(p, '\n', text.size()));
    if (headerEnd == nullptr) {
        return Fail("no header");
    }
    const std::string_view dateHeader(
        p,
        static_cast<std::size_t>(static_cast<const char*>(std::memchr(p, ',', headerEnd - p)) - p));
    p = headerEnd + 1;

    std::size_t lines = 0;
    for (const char* q = p;
         (q = static_cast<const char*>(std::memchr(q, '\n', end - q))) != nullptr; ++q) {
        ++lines;
    }
    CKXBaseData base;
    base.dataSources.resize(1);
    base.dataSources[0].dataSets.resize(1);
    std::vector<CKXBar>& bars = BarsOf(base);
    bars.reserve(lines + 1);
    std::vector<std::string_view> dates;
    dates.reserve(lines + 1);
    while (p < end) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', end - p));
        if (comma == nullptr) {
            break;
        }
        dates.emplace_back(p, static_cast<std::size_t>(comma - p));
        CKXBar bar;
        bar.time = static_cast<std::int64_t>(bars.size());
        p = comma;
        for (double* field : {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume}) {
            const auto result = std::from_chars(p + 1, end, *field);
            if (result.ec != std::errc()) {
                return Fail("not a number at byte " + std::to_string(p + 1 - text.data()));
            }
            p = result.ptr;
        }
        p += p < end && *p == '\r' ? 1 : 0;
        p += p < end && *p == '\n' ? 1 : 0;
        bars.push_back(bar);
    }

    base.curBar = 0;
    execute(&base);

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        return Fail(std::string("cannot write ") + argv[3]);
    }
    Output writer(out);
    writer.Put("bar,");
    writer.Put(dateHeader);
    writer.Put(",OBV\n");
    const std::vector<double>& plot = base.plots.plots.at(0).values;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        char* at = writer.Room(64 + dates[i].size());
        at = std::to_chars(at, at + 24, i).ptr;
        *at++ = ',';
        std::memcpy(at, dates[i].data(), dates[i].size());
        at += dates[i].size();
        *at++ = ',';
        at = std::to_chars(at, at + 32, plot[i]).ptr;
        *at++ = '\n';
        writer.Advance(at);
    }
    writer.Flush();
    return std::fclose(out) == 0 ? 0 : Fail(std::string("cannot write ") + argv[3]);
}
