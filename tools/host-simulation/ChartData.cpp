/*
 * Packs columns of numbers and bar-time texts into byte strings, and renders bytes and text in
 * forms a page can embed. EncodeColumn first searches for a scale at which FixedPointHolds, then
 * writes zigzag varints of deltas, or float64s if there is none; KindOf sorts out the values that
 * are not finite. EncodeTexts uses the same varints for its lengths. Deltas build on the value
 * before, so a fixed-point column has to be decoded from its start, while texts can be entered at
 * a restart.
 */
#include "tools/host-simulation/ChartData.h"

#include "host/KXBaseData.h"
#include "tools/host-simulation/ChartContent.h"

#include <cmath>
#include <cstring>

namespace charthost {
namespace {

// 2^51: then a delta and its zigzag form stay within the 2^53 that the
// page's doubles hold exactly.
constexpr double kExactIntegers = 2251799813685248.0;

void AppendFloat64(std::string& out, double value)
{
    // Shifting the copied bits puts the low byte first whatever the byte order of the host.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

// Whether every finite value times 10^scale is an integer that gives the
// value back, sign and all, when divided by 10^scale.
bool FixedPointHolds(const std::vector<double>& values, double power)
{
    for (const double value : values) {
        if (KindOf(value) != ValueKind::Finite) {
            continue;
        }
        if (value == 0.0 && std::signbit(value)) {
            return false; // an integer has no negative zero
        }
        const double n = std::nearbyint(value * power);
        // A product that overflows to infinity fails the bound. The division must give back the
        // exact value: 0.1 fails at power 1 and holds at 10, where n is 1.
        if (!(std::fabs(n) <= kExactIntegers) || n / power != value) {
            return false;
        }
    }
    return true;
}

} // namespace

ValueKind KindOf(double value)
{
    if (std::isfinite(value)) {
        return ValueKind::Finite;
    }
    // Asked before the NaN and infinity tests, which would otherwise claim a value that stands for
    // nothing plotted.
    if (IsNotPlotted(value)) {
        return ValueKind::NotPlotted;
    }
    if (std::isnan(value)) {
        return std::signbit(value) ? ValueKind::NegativeNaN : ValueKind::NaN;
    }
    return value > 0 ? ValueKind::Infinity : ValueKind::NegativeInfinity;
}

void AppendVarint(std::string& out, std::uint64_t value)
{
    // Seven bits a byte, lowest first, the top bit saying that more follow: 300 becomes AC 02, and
    // 0 still takes one byte.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

std::uint64_t Zigzag(std::int64_t value)
{
    // Shifted as unsigned, so that the sign bit can drop out without signed overflow. Small deltas
    // of either sign stay small: -1 gives 1, 1 gives 2, -2 gives 3.
    return (static_cast<std::uint64_t>(value) << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0);
}

EncodedColumn EncodeColumn(const std::vector<double>& values)
{
    EncodedColumn column;
    double power = 1.0;
    // Stepping power together with scale leaves the two matching at the break, and the loop below
    // relies on that. A column without finite values passes at scale 0.
    for (int scale = 0; scale <= kMaxScale; ++scale, power *= 10.0) {
        if (FixedPointHolds(values, power)) {
            column.fixedPoint = true;
            column.scale = scale;
            break;
        }
    }
    std::size_t lastNonFinite = 0;
    std::int64_t previous = 0;
    double held = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ValueKind kind = KindOf(values[i]);
        if (kind != ValueKind::Finite) {
            AppendVarint(column.nonFinite, i - lastNonFinite);
            AppendVarint(column.nonFinite, static_cast<std::uint64_t>(kind));
            lastNonFinite = i;
        } else {
            held = values[i];
        }
        if (column.fixedPoint) {
            // At scale 1, the values 1.5 and 1.7 become 15 and 17, so the deltas are 15 and 2 and
            // their zigzags 30 and 4. A value that is not finite repeats held, which makes its
            // delta 0.
            const auto n = static_cast<std::int64_t>(std::nearbyint(held * power));
            AppendVarint(column.bytes, Zigzag(n - previous));
            previous = n;
        } else {
            AppendFloat64(column.bytes, held);
        }
    }
    return column;
}

EncodedColumn EncodeColumn(const std::vector<std::int64_t>& values)
{
    // Bar times and offsets: integers, which need no scale. Beyond 2^53 a
    // double would not hold them; no time of the reader's range comes near.
    EncodedColumn column;
    column.fixedPoint = true;
    std::int64_t previous = 0;
    for (const std::int64_t value : values) {
        AppendVarint(column.bytes, Zigzag(value - previous));
        previous = value;
    }
    return column;
}

EncodedTexts EncodeTexts(const BarTexts& texts)
{
    EncodedTexts out;
    std::string_view previous;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view text = texts[i];
        std::size_t shared = 0;
        // A restart shares nothing with the text before, so decoding can begin at its offset.
        if (i % kTextRestart == 0) {
            out.restarts.push_back(static_cast<std::int64_t>(out.bytes.size()));
        } else {
            // Compared byte by byte: after 2024-01-02, the text 2024-01-03 shares 9 bytes and
            // stores a rest of 1.
            while (shared < text.size() && shared < previous.size() &&
                   text[shared] == previous[shared]) {
                ++shared;
            }
        }
        AppendVarint(out.bytes, shared);
        AppendVarint(out.bytes, text.size() - shared);
        out.bytes.append(text.substr(shared));
        previous = text;
    }
    return out;
}

std::string Base64(std::string_view bytes)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        // One byte left gives two digits and two '=', two bytes give three digits and one '='; the
        // single byte M becomes TQ==.
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string JsonString(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    const std::string valid = ValidUtf8(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto u = static_cast<unsigned char>(valid[i]);
        // U+2028 and U+2029 (E2 80 A8/A9) end a line in older script parsers.
        if (u == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20 || u == '<' || u == '>' || u == '&') {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += static_cast<char>(u);
        }
    }
    return out + "\"";
}

} // namespace charthost
