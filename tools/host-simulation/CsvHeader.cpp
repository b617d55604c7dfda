/*
 * Works out which column of a CSV header holds which bar field, in several languages and
 * encodings. DetectSeparator picks the character that splits the line; MapHeader cuts the line
 * into fields, decodes their names and looks them up through NormalizedName and RoleOfName. A line
 * that is not UTF-8 is decoded once per candidate code page, and the reading with the most known
 * names wins. MapHeader then lets a lone time or tick volume column stand in for date or volume,
 * checks the required columns and lists those to read in column order. A repeated or missing
 * column ends in an InputError.
 */
#include "tools/host-simulation/CsvHeader.h"

#include "tools/support/Errors.h"

#include <algorithm>

namespace charthost {
namespace {

// RoleOfName compares whole strings, so an entry must already be in lower case, without blanks or
// punctuation and with е for ё: Close/Last is listed as closelast, Объём as объем. An entry in
// another form would match no header.
struct RoleName
{
    const char* name; // as NormalizedName gives it
    Role role;
};
// English, then the words of German, French, Spanish, Italian, Portuguese,
// Russian and Japanese exports (spreadsheets, brokers, finance sites), each
// as their exports write it and as it is abbreviated there ("Eröffn.",
// "Ouv.", "Máx.", "Откр.").
constexpr RoleName kRoleNames[] = {
    {"date", Role::Date},
    {"day", Role::Date},
    {"dtyyyymmdd", Role::Date},
    {"datetime", Role::Date},
    {"timestamp", Role::Date},
    {"gmttime", Role::Date},
    {"localtime", Role::Date},
    {"opentime", Role::Date},
    {"time", Role::Time},
    {"open", Role::Open},
    {"high", Role::High},
    {"low", Role::Low},
    {"close", Role::Close},
    {"last", Role::Close},
    {"closelast", Role::Close},
    {"price", Role::Close},
    {"lastprice", Role::Close},
    {"volume", Role::Volume},
    {"vol", Role::Volume},
    {"realvolume", Role::Volume},
    {"realvol", Role::Volume},
    {"tickvolume", Role::TickVolume},
    {"tickvol", Role::TickVolume},
    {"ticks", Role::TickVolume},
    // German
    {"datum", Role::Date},
    {"zeit", Role::Time},
    {"uhrzeit", Role::Time},
    {"eröffnung", Role::Open},
    {"eröffn", Role::Open},
    {"eröffnungskurs", Role::Open},
    {"erster", Role::Open},
    {"hoch", Role::High},
    {"tageshoch", Role::High},
    {"tief", Role::Low},
    {"tagestief", Role::Low},
    {"schluss", Role::Close},
    {"schluß", Role::Close},
    {"schlusskurs", Role::Close},
    {"schlußkurs", Role::Close},
    {"letzter", Role::Close},
    {"zuletzt", Role::Close},
    {"volumen", Role::Volume},
    {"stücke", Role::Volume},
    {"handelsvolumen", Role::Volume},
    // French
    {"heure", Role::Time},
    {"ouverture", Role::Open},
    {"ouv", Role::Open},
    {"plushaut", Role::High},
    {"haut", Role::High},
    {"plusbas", Role::Low},
    {"bas", Role::Low},
    {"clôture", Role::Close},
    {"cloture", Role::Close},
    {"dernier", Role::Close},
    // Spanish
    {"fecha", Role::Date},
    {"hora", Role::Time},
    {"apertura", Role::Open},
    {"máximo", Role::High},
    {"maximo", Role::High},
    {"máx", Role::High},
    {"mínimo", Role::Low},
    {"minimo", Role::Low},
    {"mín", Role::Low},
    {"cierre", Role::Close},
    {"último", Role::Close},
    {"ultimo", Role::Close},
    // Italian ("volume", "apertura", "ultimo" as above)
    {"data", Role::Date},
    {"ora", Role::Time},
    {"massimo", Role::High},
    {"max", Role::High},
    {"min", Role::Low},
    {"chiusura", Role::Close},
    // Portuguese ("data", "hora", "volume", "último" as above)
    {"abertura", Role::Open},
    {"máxima", Role::High},
    {"mínima", Role::Low},
    {"fechamento", Role::Close},
    {"fecho", Role::Close},
    // Russian
    {"дата", Role::Date},
    {"время", Role::Time},
    {"открытие", Role::Open},
    {"откр", Role::Open},
    {"максимум", Role::High},
    {"макс", Role::High},
    {"минимум", Role::Low},
    {"мин", Role::Low},
    {"закрытие", Role::Close},
    {"закр", Role::Close},
    {"цена", Role::Close},
    {"последняя", Role::Close},
    {"объем", Role::Volume},
    {"объемторгов", Role::Volume},
    // Japanese
    {"日付", Role::Date},
    {"日付け", Role::Date},
    {"日時", Role::Date},
    {"時刻", Role::Time},
    {"時間", Role::Time},
    {"始値", Role::Open},
    {"高値", Role::High},
    {"安値", Role::Low},
    {"終値", Role::Close},
    {"現在値", Role::Close},
    {"出来高", Role::Volume},
};

// The Japanese words in code page 932 (Shift JIS), by their bytes: their
// second bytes may be ASCII letters, which no normalising may touch.
struct CodedName
{
    std::string_view bytes;
    // Looked up again in kRoleNames, so a word added here needs an entry there as well, else its
    // column is ignored.
    const char* name; // in UTF-8
};
constexpr CodedName kShiftJisNames[] = {
    {"\x93\xFA\x95\x74", "日付"},           {"\x93\xFA\x95\x74\x82\xAF", "日付け"},
    {"\x93\xFA\x8E\x9E", "日時"},           {"\x8E\x9E\x8D\x8F", "時刻"},
    {"\x8E\x9E\x8A\xD4", "時間"},           {"\x8E\x6E\x92\x6C", "始値"},
    {"\x8D\x82\x92\x6C", "高値"},           {"\x88\xC0\x92\x6C", "安値"},
    {"\x8F\x49\x92\x6C", "終値"},           {"\x8C\xBB\x8D\xDD\x92\x6C", "現在値"},
    {"\x8F\x6F\x97\x88\x8D\x82", "出来高"},
};

// Shown when MapHeader finds no close or no volume. It is plain text, not built from kRoleNames,
// so the two have to be changed together.
const char* const kAcceptedNames =
    "close: close, last, close/last; volume: volume, vol, real volume, tick volume, tickvol, "
    "ticks; optional: open, high, low, and a bar time: date, datetime, timestamp, time, "
    "gmt time, local time, open time, day, dtyyyymmdd, or a date and a time column; price for "
    "the close; and the words of German, French, Spanish, Italian, Portuguese, Russian and "
    "Japanese exports (Datum, Schluss, Clôture, Cierre, Chiusura, Fechamento, Закрытие, 終値, "
    "Volumen, Объём, 出来高, ...) in UTF-8 or their Windows code page (any case, in <angle "
    "brackets> or not; blanks, '_', '/' and '.' are ignored)";

void AppendUtf8(std::string& out, char32_t c)
{
    // The lead byte tells the length and takes the top bits, then six bits go into each byte that
    // follows: ö, U+00F6, becomes C3 B6.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at `pos`, moving past it; U+FFFD for a malformed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    // Bytes 80 to BF only continue a character, and C0 and C1 could only begin an overlong form of
    // ASCII, so they get length 0.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC2 ? 2
                                              : 0;
    if (length == 0 || pos + length > text.size()) {
        // Passing a single byte lets the next call pick up at the character that follows, and
        // makes sure that the callers' loops come to an end.
        ++pos;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead: 1F for two bytes, 0F for three, 07 for four. C3 B6 gives
    // 3, then 3 shifted by six with hex 36 added, which is F6.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = c << 6 | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return c;
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        if (NextCodePoint(text, pos) == 0xFFFD) {
            return false;
        }
    }
    return true;
}

// A header in a single-byte code page, as UTF-8: the letters of code page
// 1251 (Cyrillic), or of 1252 (Western European: Latin-1 and a few more).
std::string FromCodePage(std::string_view text, int codePage)
{
    std::string out;
    for (const char byte : text) {
        const auto b = static_cast<unsigned char>(byte);
        char32_t c = b;
        if (b >= 0x80 && codePage == 1251) {
            // Bytes C0 to FF are А to я in Unicode's order, so C4 becomes U+0414, Д; Ё and ё lie
            // apart. Other bytes become U+FFFD, which NormalizedName drops.
            c = b >= 0xC0 ? 0x0410 + (b - 0xC0) : b == 0xA8 ? 0x0401 : b == 0xB8 ? 0x0451 : 0xFFFD;
        } else if (b >= 0x80 && b < 0xA0) {
            c = b == 0x80 ? 0x20AC : b == 0x8A ? 0x0160 : b == 0x9A ? 0x0161 : 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

char32_t Lower(char32_t c)
{
    // Capitals lie hex 20 below their small letters in ASCII, Latin-1 and Cyrillic А to Я. D7 is
    // the multiplication sign amid the Latin-1 capitals and has no small form.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x0410 && c <= 0x042F)) {
        return c + 0x20;
    }
    // Here the distance is hex 50: Ё, U+0401, becomes U+0451, which NormalizedName then turns into
    // е.
    if (c >= 0x0400 && c <= 0x040F) {
        return c + 0x50;
    }
    return c;
}

// Letters beyond ASCII: Latin-1's and everything from U+0100, but for the
// general punctuation and CJK symbols and U+FFFD.
bool IsWordCharacter(char32_t c)
{
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) &&
            !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F) && c != 0xFFFD);
}

Role RoleOfName(const std::string& name)
{
    for (const RoleName& entry : kRoleNames) {
        if (name == entry.name) {
            return entry.role;
        }
    }
    return Role::Ignored;
}

// A header field as written in code page 932, and its UTF-8 name when it
// is one of the Japanese words.
const char* ShiftJisName(std::string_view field)
{
    // The brackets go here because the match is on raw bytes; NormalizedName, which drops them
    // otherwise, sees the result later.
    if (field.size() >= 2 && field.front() == '<' && field.back() == '>') {
        field = field.substr(1, field.size() - 2);
    }
    for (const CodedName& entry : kShiftJisNames) {
        if (Trim(field) == entry.bytes) {
            return entry.name;
        }
    }
    return nullptr;
}

// The column counts characters and goes into headerColumns; the byte offset is for place.At, which
// locates errors.
struct RawField
{
    std::string_view text;
    std::size_t column; // in characters
    std::size_t offset; // in bytes
};

// The header's names in UTF-8 as read in `codePage` (0 for UTF-8), and how
// many of them name a role.
std::size_t Decode(const std::vector<RawField>& fields, int codePage,
                   std::vector<std::string>& names)
{
    names.clear();
    std::size_t known = 0;
    for (const RawField& field : fields) {
        const std::string_view text = Trim(field.text);
        // A field that is no listed Japanese word falls back to 1252, so ASCII names such as Close
        // are known in a 932 header too.
        const char* japanese = codePage == 932 ? ShiftJisName(text) : nullptr;
        names.push_back(japanese != nullptr ? std::string(japanese)
                        : codePage == 0     ? std::string(text)
                                        : FromCodePage(text, codePage == 932 ? 1252 : codePage));
        known += RoleOfName(NormalizedName(names.back())) != Role::Ignored ? 1 : 0;
    }
    return known;
}

} // namespace

std::string NormalizedName(std::string_view header)
{
    // Takes UTF-8, since Decode has done the converting by the time MapHeader asks. <CLOSE> gives
    // close and Real_Volume gives realvolume; a name of ASCII punctuation alone gives an empty
    // string, which matches no role.
    std::string out;
    for (std::size_t pos = 0; pos < header.size();) {
        const char32_t c = Lower(NextCodePoint(header, pos));
        if (IsWordCharacter(c)) {
            AppendUtf8(out, c == 0x0451 ? 0x0435 : c); // ё as е: exports write both
        }
    }
    return out;
}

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
        // Strictly more is needed to replace the leader, so a tie goes to the earlier in the list,
        // and a line without separators gets the comma. Date;Open;Close counts two semicolons and
        // gives ';'.
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return separators[best];
}

ColumnRoles MapHeader(const LinePlace& place, char separator, bool volumeOptional)
{
    ColumnRoles map;
    map.separator = separator;
    map.index.fill(kNone);
    const std::string_view line = place.text;
    std::vector<RawField> fields;
    for (std::size_t pos = 0;; ++pos) {
        FieldText field;
        NextField(line, separator, pos, field, place);
        fields.push_back(RawField{field.text, CharColumn(line, field.offset), field.offset});
        if (pos >= line.size()) {
            break;
        }
    }
    // A header that is no UTF-8 is read in whichever of the exports' code
    // pages recognises the most of its names; its other fields are numbers
    // and dates, which read the same in all of them.
    std::size_t known = Decode(fields, 0, map.headers);
    if (!IsUtf8(line)) {
        std::vector<std::string> names;
        known = 0;
        for (const int codePage : {1252, 1251, 932}) {
            const std::size_t found = Decode(fields, codePage, names);
            // A tie keeps the earlier code page, and the empty test takes 1252 even when it knows
            // no name. Datum;Schluß written in 1252 scores 2 there, 1 in 1251, where the ß byte
            // reads as Я, and 2 again in 932 through its fallback to 1252, so 1252 stays.
            if (found > known || map.codePage.empty()) {
                known = found;
                map.headers = names;
                map.codePage = codePage == 1252   ? "1252 (Western European)"
                               : codePage == 1251 ? "1251 (Cyrillic)"
                                                  : "932 (Japanese)";
            }
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        map.headerColumns.push_back(fields[i].column);
        const Role role = RoleOfName(NormalizedName(map.headers[i]));
        map.roles.push_back(role);
        std::size_t& index = map.index[Slot(role)];
        // Ignored columns may repeat; for the other roles a second claim on a slot is an error.
        // Close,CLOSE is reported as a second column of that name, Close,Last as two columns of
        // one kind.
        if (role != Role::Ignored && index != kNone) {
            const std::string& first = map.headers[index];
            throw InputError(
                place.At(fields[i].offset) +
                (NormalizedName(first) == NormalizedName(map.headers[i])
                     ? "second '" + map.headers[i] + "' column; each column may appear once"
                     : "'" + map.headers[i] + "' is a second column of the kind of '" + first +
                           "'; each may appear once"));
        }
        if (role != Role::Ignored) {
            index = i;
        }
    }
    std::array<std::size_t, kRoles>& index = map.index;
    if (index[Slot(Role::Time)] != kNone && index[Slot(Role::Date)] == kNone) {
        // The Date slot was kNone, so the swap also clears Time. The role entry has to be changed
        // after it, as the column is then found through the Date slot.
        std::swap(index[Slot(Role::Time)], index[Slot(Role::Date)]);
        map.roles[index[Slot(Role::Date)]] = Role::Date;
    }
    if (index[Slot(Role::TickVolume)] != kNone && index[Slot(Role::Volume)] == kNone) {
        // Reached when there is no real volume column; with both present, each keeps its slot.
        map.tickAsVolume = true;
        std::swap(index[Slot(Role::TickVolume)], index[Slot(Role::Volume)]);
        map.roles[index[Slot(Role::Volume)]] = Role::Volume;
    }
    const bool noClose = !map.Has(Role::Close);
    // Must follow the tick volume substitution, or a header with ticks alone would be taken for
    // one without volume. A missing volume that is optional sets the flag in map; a required one
    // leads to the error below.
    map.noVolume = !map.Has(Role::Volume) && volumeOptional;
    const bool noVolume = !map.Has(Role::Volume) && !map.noVolume;
    if (noClose || noVolume) {
        std::string found;
        for (const std::string& header : map.headers) {
            found += (found.empty() ? "'" : ", '") + header + "'";
        }
        throw InputError(place.Where(place.number, 1) + "header has no " +
                         (noClose && noVolume ? "close and no volume"
                          : noClose           ? "close"
                                              : "volume") +
                         " column; found " + found + "; names accepted: " + kAcceptedNames);
    }
    for (const Role role :
         {Role::Close, Role::Volume, Role::TickVolume, Role::Open, Role::High, Role::Low}) {
        // Time goes into neither list, though its index stays set when a date column is present
        // too.
        if (map.Has(role)) {
            map.numbers.push_back(role);
        }
    }
    const auto byColumn = [&](Role a, Role b) { return index[Slot(a)] < index[Slot(b)]; };
    // A column has one role, so no two of these indexes are equal. With
    // Date,Open,High,Low,Close,Volume the order becomes Open to Volume, and reads then gains Date
    // at the front.
    std::sort(map.numbers.begin(), map.numbers.end(), byColumn);
    map.reads = map.numbers;
    if (map.Has(Role::Date)) {
        map.reads.push_back(Role::Date);
        std::sort(map.reads.begin(), map.reads.end(), byColumn);
    }
    return map;
}

} // namespace charthost
