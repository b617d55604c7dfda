// The interactive chart's data as the page embeds it: compact, exact and
// safe inside a <script type="application/json"> element. A column of
// doubles is either the deltas of its values in fixed point (value times a
// power of ten, an integer for every value) as zigzag LEB128 varints, or its
// values as little-endian float64; the values that are not numbers (NaN of
// either sign, infinities, nothing plotted) are listed beside it, so that
// the page shows each as the --out CSV writes it. The bar-time texts are
// front-coded, with a restart every kTextRestart texts.
#pragma once

#include "tools/host-simulation/BarsCsv.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace charthost {

// Why a value of a column is not a finite number, as the page tells them
// apart: "nan", "-nan", "inf", "-inf", or an empty field.
enum class ValueKind : unsigned char {
    Finite = 0,
    NaN = 1,
    NegativeNaN = 2,
    Infinity = 3,
    NegativeInfinity = 4,
    NotPlotted = 5,
};
ValueKind KindOf(double value);

struct EncodedColumn
{
    bool fixedPoint = false; // else float64
    int scale = 0;           // of the fixed point: the values are integers over 10^scale
    std::string bytes;       // the varints or the float64s, one per value
    // One pair of varints per value that is not finite: its distance from
    // the previous such value's bar (from bar 0 for the first), its kind.
    std::string nonFinite;
};
// The fixed point with the smallest scale (at most kMaxScale) that holds
// every finite value exactly (the integer over 10^scale, divided as a double
// division does, gives the value back bit for bit), else float64. A value
// that is not finite holds the place of the previous finite one (0 before
// the first) in the bytes.
inline constexpr int kMaxScale = 8;
EncodedColumn EncodeColumn(const std::vector<double>& values);
EncodedColumn EncodeColumn(const std::vector<std::int64_t>& values);

inline constexpr std::size_t kTextRestart = 64;
struct EncodedTexts
{
    // Per text: varints of the length it shares with the previous text (0
    // at every kTextRestart-th) and of the rest, then the rest's bytes.
    std::string bytes;
    std::vector<std::int64_t> restarts; // the offset in `bytes` of each restart
};
EncodedTexts EncodeTexts(const BarTexts& texts);

void AppendVarint(std::string& out, std::uint64_t value);
std::uint64_t Zigzag(std::int64_t value);

// RFC 4648 base64, padded.
std::string Base64(std::string_view bytes);

// A JSON string literal of `text` (made valid UTF-8 first) that is inert in
// an HTML <script> element: <, >, & and U+2028/9 as \u escapes, with the
// control characters.
std::string JsonString(const std::string& text);

} // namespace charthost
