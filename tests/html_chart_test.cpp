// The HTML chart's embedded data without a browser: base64, the JSON string
// escapes that keep any name inert in a <script> element, and the column
// and text encodings, decoded here as the page decodes them.
#include "host/KXBaseData.h"
#include "tools/host-simulation/ChartData.h"
#include "tools/host-simulation/HtmlChart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace charthost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the encoders behind the chart page by decoding their output again or comparing it with
// fixed answers. Decode undoes EncodeColumn with the help of ReadVarint, and the column test then
// compares kinds and, for finite values, the raw 64-bit patterns taken here, since == would accept
// 0.0 for -0.0. The text test rebuilds single strings from a restart point with the same
// ReadVarint. That function advances the caller's offset, so reads must follow the order of the
// bytes.
std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The page's decoding (ChartPage.js decodeColumn), with the kinds.
struct Decoded
{
    // Where the kind is not Finite the number here carries no meaning, and the tests do not
    // compare it.
    std::vector<double> values;
    std::vector<ValueKind> kinds;
};

// Seven bits per byte, lowest first, with the high bit set while more bytes follow: 0xAC 0x02
// gives 44 + (2 << 7) = 300. The offset ends just past the number, and at() throws if the bytes
// run out first.
std::uint64_t ReadVarint(const std::string& bytes, std::size_t& at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes.at(at++));
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) {
            return value;
        }
    }
}

Decoded Decode(const EncodedColumn& column, std::size_t n)
{
    Decoded out{std::vector<double>(n), std::vector<ValueKind>(n, ValueKind::Finite)};
    std::size_t at = 0;
    // Fixed-point values are stored as differences, so each one needs the sum of all before it.
    // The sum is exact as long as the whole numbers stay within 2^53.
    double sum = 0;
    const double power = std::pow(10.0, column.scale);
    for (std::size_t i = 0; i < n; ++i) {
        if (column.fixedPoint) {
            const std::uint64_t z = ReadVarint(column.bytes, at);
            // Even codes are differences of zero or more, odd ones negative: 4 gives 2 and 3 gives
            // -2. At scale 2, the codes 20000 and 68 add up to 10000 and 10034, which are 100.00
            // and 100.34.
            sum += static_cast<double>((z & 1) != 0 ? -static_cast<std::int64_t>((z + 1) / 2)
                                                    : static_cast<std::int64_t>(z / 2));
            // Dividing by the power of ten rounds once, to the double nearest the decimal.
            // Multiplying by 0.01, itself inexact, could miss the last bit.
            out.values[i] = sum / power;
        } else {
            std::uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) {
                // The lowest byte comes first whatever the machine's own order. Without the cast
                // to unsigned char, a byte of 0x80 or more could be sign-extended and set all the
                // higher bits.
                bits |=
                    static_cast<std::uint64_t>(static_cast<unsigned char>(column.bytes.at(at++)))
                    << (8 * b);
            }
            std::memcpy(&out.values[i], &bits, sizeof bits);
        }
    }
    // Leftover bytes would mean that encoder and decoder disagree on the layout, even if the
    // values match.
    EXPECT_EQ(at, column.bytes.size());
    std::size_t nonFiniteBar = 0;
    for (std::size_t s = 0; s < column.nonFinite.size();) {
        // The exceptions are pairs of a gap and a kind, the gap counted from the bar listed
        // before. Bars 1, 2, 4, 5 and 6 are written with the gaps 1, 1, 2, 1, 1.
        nonFiniteBar += ReadVarint(column.nonFinite, s);
        out.kinds.at(nonFiniteBar) = static_cast<ValueKind>(ReadVarint(column.nonFinite, s));
    }
    return out;
}

TEST(HtmlChartData, Base64AsRfc4648Says)
{
    // RFC 4648's own test vectors, and every byte value.
    for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"f", "Zg=="},
             {"fo", "Zm8="},
             {"foo", "Zm9v"},
             {"foob", "Zm9vYg=="},
             {"fooba", "Zm9vYmE="},
             {"foobar", "Zm9vYmFy"},
             {std::string("\xFF\xFE\x00", 3), "//4A"}}) {
        // The inputs cover both lengths of padding and none. The last one contains a zero byte, so
        // its length is given explicitly; as a plain literal it would end after two bytes.
        EXPECT_EQ(Base64(bytes), text) << bytes;
    }
}

TEST(HtmlChartData, JsonStringsAreInertInAScriptElement)
{
    // Escaped angle brackets and ampersands keep the HTML parser from seeing a tag or comment,
    // while the JSON parser restores them. U+2028 and U+2029 once ended a line inside JavaScript
    // strings. The control byte 0x01 and the invalid byte 0xFF both become U+FFFD. The literal is
    // split before "end" because its e would be read as another hex digit of \xA9.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"</script><script>alert(1)</script>",
         R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"<!-- & -->", R"("\u003c!-- \u0026 --\u003e")"},
        {"say \"hi\" \\ 'there'", R"("say \"hi\" \\ 'there'")"},
        {"line\xE2\x80\xA8"
         "next\xE2\x80\xA9"
         "end",
         R"("line\u2028next\u2029end")"},
        {"tab\tnew\nline\x01", "\"tab\\u0009new\\u000aline\xEF\xBF\xBD\""},
        {"Ünïcødé 日本", "\"Ünïcødé 日本\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& [text, json] : cases) {
        const std::string written = JsonString(text);
        EXPECT_EQ(written, json) << text;
        EXPECT_EQ(written.find_first_of("<>&"), std::string::npos) << written;
    }
}

TEST(HtmlChartData, ColumnsDecodeBitForBitWithTheirKinds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::vector<double> values;
        bool fixedPoint;
        int scale;
    };
    // Fixed point is expected only where it gives back every finite value exactly. A third has no
    // short decimal, and a whole number 0 would lose the sign of -0.0. Values that are not finite
    // have no say in the choice, so a column without finite values gets scale 0.
    const std::vector<Case> cases = {
        {"prices in cents", {100.0, 100.34, 98.07, 98.94, 0.01, 4823.34}, true, 2},
        {"volumes", {981018, 288427, 0, 2885485336.0, 1}, true, 0},
        {"a running total", {0, -288427, 692591, -8002255, 4.5e14}, true, 0},
        {"tenths with gaps", {0.1, nan, -nan, 0.3, inf, -inf, NotPlotted(), 0.7}, true, 1},
        {"thirds", {1.0 / 3, 2.0 / 3, 1.0}, false, 0},
        {"a negative zero", {1.0, -0.0, 2.0}, false, 0},
        {"the far ends", {1e300, 5e-324, -1.7976931348623157e308}, false, 0},
        {"nothing plotted", {NotPlotted(), NotPlotted()}, true, 0},
        {"none", {}, true, 0},
    };
    for (const Case& c : cases) {
        const EncodedColumn column = EncodeColumn(c.values);
        EXPECT_EQ(column.fixedPoint, c.fixedPoint) << c.what;
        EXPECT_EQ(column.scale, c.scale) << c.what;
        const Decoded decoded = Decode(column, c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(decoded.kinds[i], KindOf(c.values[i])) << c.what << " at " << i;
            if (KindOf(c.values[i]) == ValueKind::Finite) {
                EXPECT_EQ(Bits(decoded.values[i]), Bits(c.values[i])) << c.what << " at " << i;
            }
        }
    }
    // Fixed point is far smaller than float64 for prices.
    std::vector<double> walk;
    // A step of one cent is code 2, and the drop of 36 cents after every 37 bars is code 71, so
    // each fits in one byte. The limit of two bytes per value leaves room for the longer first
    // one.
    for (int i = 0; i < 1000; ++i) {
        walk.push_back(100.0 + (i % 37) * 0.01);
    }
    EXPECT_LT(EncodeColumn(walk).bytes.size(), walk.size() * 2);
}

TEST(HtmlChartData, TextsDecodeFromTheirRestarts)
{
    BarsFile file;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        texts.push_back("2024-01-" + std::to_string(10 + i / 60) +
                        " 09:" + std::to_string(10 + i % 60));
    }
    texts.push_back("\"quoted, with comma\"");
    texts.push_back("");
    for (const std::string& text : texts) {
        file.dates.Append(text);
    }
    const EncodedTexts encoded = EncodeTexts(file.dates);
    // Rounded up, so a last group that is not full has its restart too: at 64 texts a group, 202
    // texts would need 4.
    ASSERT_EQ(encoded.restarts.size(), (texts.size() + kTextRestart - 1) / kTextRestart);
    // The picks take in the first text, both sides of index 64, one from the middle, and the
    // quoted and empty texts at the end.
    for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                std::size_t{150}, texts.size() - 2, texts.size() - 1}) {
        std::size_t at = static_cast<std::size_t>(encoded.restarts[k / kTextRestart]);
        std::string text;
        // Decoding starts at the first text of k's group, where nothing comes before it to share,
        // and runs forward to k.
        for (std::size_t i = k - k % kTextRestart; i <= k; ++i) {
            const std::size_t shared = ReadVarint(encoded.bytes, at);
            const std::size_t rest = ReadVarint(encoded.bytes, at);
            // Each text keeps the bytes it shares with the one before and adds its own ending:
            // from "2024-01-10 09:10" to "2024-01-10 09:11" that is 15 shared and 1 new.
            text = text.substr(0, shared) + encoded.bytes.substr(at, rest);
            at += rest;
        }
        EXPECT_EQ(text, texts[k]) << k;
    }
    EXPECT_LT(encoded.bytes.size(), 200 * 5);
}

// Only the ending after the last dot of the file name counts, in either case. A dot in a directory
// name does not, nor does a bare "html" without one.
TEST(HtmlChartData, TheExtensionChoosesThePage)
{
    for (const auto& [path, html] :
         std::vector<std::pair<std::string, bool>>{{"a.html", true},
                                                   {"A.HTM", true},
                                                   {"dir.html/a.svg", false},
                                                   {"a.svg", false},
                                                   {"html", false},
                                                   {"-", false},
                                                   {"a.html.svg", false},
                                                   {"x/.html", true}}) {
        EXPECT_EQ(IsHtmlChartPath(path), html) << path;
    }
}

} // namespace
} // namespace charthost
