// The stages of chart-host's CSV reader, each alone: the line before the
// header, the header's words, number fields, bar times, and the order of
// bar times. The shapes of whole files are csv_shapes_test.cpp's.
#include "tools/host-simulation/BarOrder.h"
#include "tools/host-simulation/BarTime.h"
#include "tools/host-simulation/CsvHeader.h"
#include "tools/host-simulation/CsvLines.h"
#include "tools/host-simulation/CsvNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace charthost;

// The match covers the whole line: "sep=" and exactly one character, with or without quotes around
// both. A second character after it, or a field before it, gives nullopt.
TEST(CsvLines, ASpreadsheetsSeparatorLineNamesTheSeparator)
{
    EXPECT_EQ(SeparatorLine("sep=;"), std::optional<char>(';'));
    EXPECT_EQ(SeparatorLine("\"sep=,\""), std::optional<char>(','));
    EXPECT_EQ(SeparatorLine("sep=\t"), std::optional<char>('\t'));
    EXPECT_EQ(SeparatorLine("sep=;;"), std::nullopt);
    EXPECT_EQ(SeparatorLine("Date;sep=;"), std::nullopt);
    // Removing the mark is a step of its own. What it leaves, "sep=;", is the text that the first
    // case accepts.
    EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBFsep=;"), "sep=;");
}

struct HeaderCase
{
    const char* language;
    // The order is a rule for each row: the test expects column i to have the i-th role in its
    // list, so a row with swapped words would fail.
    const char* line; // ';'-separated: date, open, high, low, close, volume, in this order
};

// googletest prints a parameter through this operator when a case fails, so the report names the
// language.
std::ostream& operator<<(std::ostream& out, const HeaderCase& c)
{
    return out << c.language;
}

class HeaderWords : public ::testing::TestWithParam<HeaderCase>
{
};

// Each language's words, as its exports write them, give every role.
TEST_P(HeaderWords, NameEveryRole)
{
    const std::string file = "in.csv";
    const LinePlace place{file, 1, GetParam().line};
    const ColumnRoles map = MapHeader(place, ';', false);
    const Role expected[] = {Role::Date, Role::Open,  Role::High,
                             Role::Low,  Role::Close, Role::Volume};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Slot turns a role into its place in map.index, and the value there is the column number.
        // In the German row "Hoch" is column 2, so index[Slot(Role::High)] must be 2. On failure
        // the column's header is printed too.
        EXPECT_EQ(map.index[Slot(expected[i])], i) << map.headers[i];
    }
    // These rows are UTF-8, for which no code page is reported. The headers in
    // InTheExportsCodePages each report one.
    EXPECT_TRUE(map.codePage.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Languages, HeaderWords, ::testing::Values(
    HeaderCase{"English, a finance site", "Date;Open;High;Low;Price;Vol."},
    HeaderCase{"German", "Datum;Eröffnung;Hoch;Tief;Schlusskurs;Volumen"},
    HeaderCase{"German, a finance site", "Datum;Eröffn.;Hoch;Tief;Zuletzt;Vol."},
    HeaderCase{"German, a bank", "Datum;Erster;Tageshoch;Tagestief;Schluss;Stücke"},
    HeaderCase{"French", "Date;Ouverture;Plus haut;Plus bas;Clôture;Volume"},
    HeaderCase{"French, a finance site", "Date;Ouv.;Plus Haut;Plus Bas;Dernier;Vol."},
    HeaderCase{"Spanish", "Fecha;Apertura;Máximo;Mínimo;Cierre;Volumen"},
    HeaderCase{"Spanish, a finance site", "Fecha;Apertura;Máximo;Mínimo;Último;Vol."},
    HeaderCase{"Italian", "Data;Apertura;Massimo;Minimo;Chiusura;Volume"},
    HeaderCase{"Italian, a finance site", "Data;Apertura;Max.;Min.;Ultimo;Vol."},
    HeaderCase{"Portuguese", "Data;Abertura;Máxima;Mínima;Fechamento;Volume"},
    HeaderCase{"Portuguese, a finance site", "Data;Abertura;Máxima;Mínima;Último;Vol."},
    HeaderCase{"Russian", "Дата;Открытие;Максимум;Минимум;Закрытие;Объём"},
    HeaderCase{"Russian, a finance site", "Дата;Откр.;Макс.;Мин.;Цена;Объём"},
    HeaderCase{"Russian, upper case, е for ё", "ДАТА;ОТКРЫТИЕ;МАКСИМУМ;МИНИМУМ;ЗАКРЫТИЕ;ОБЪЕМ"},
    HeaderCase{"Japanese", "日付;始値;高値;安値;終値;出来高"},
    HeaderCase{"Japanese, a finance site", "日付け;始値;高値;安値;終値;出来高"}));
// clang-format on

TEST(HeaderWords, AreComparedByTheirLettersInAnyCase)
{
    // Brackets, underscores and case all drop out, so both spellings come down to one name.
    EXPECT_EQ(NormalizedName("<TICKVOL>"), NormalizedName("Tick_Vol"));
    // The umlaut is folded as a letter, though it takes two bytes in UTF-8. Folding ASCII letters
    // alone would leave the upper-case one in place.
    EXPECT_EQ(NormalizedName("ERÖFFNUNG"), "eröffnung");
    // Here ё and е count as one letter, since exports write either. Other marks stay: the ö above
    // and the á below are kept, and only the point is dropped.
    EXPECT_EQ(NormalizedName("Объём"), NormalizedName("ОБЪЕМ"));
    EXPECT_EQ(NormalizedName("Máx."), "máx");
    EXPECT_EQ(NormalizedName("出来高"), "出来高");
}

// A header in a Windows code page is read in the one that recognises most
// of its names; its Japanese words are matched by their bytes.
TEST(HeaderWords, InTheExportsCodePages)
{
    struct Coded
    {
        // Some literals are split because a hex escape takes in every hex digit that follows it:
        // "\xF6" and "ffnung" written together would make the two f's part of the escape.
        const char* bytes;
        const char* codePage;
        const char* close; // as shown in messages, in UTF-8
    };
    const std::string file = "in.csv";
    // The second bytes of the Japanese words include ASCII letters, such as 0x49, "I". Folding
    // case byte by byte would therefore change the word. No second byte in that code page can be
    // 0x3B, so splitting at ';' still gives six columns.
    for (const Coded& c : {
             Coded{"Datum;Er\xF6"
                   "ffnung;Hoch;Tief;Schlu\xDF"
                   "kurs;St\xFC"
                   "cke",
                   "1252", "Schlußkurs"},
             Coded{"\xC4\xE0\xF2\xE0;\xCE\xF2\xEA\xF0.;\xCC\xE0\xEA\xF1.;\xCC\xE8\xED.;"
                   "\xC7\xE0\xEA\xF0.;\xCE\xE1\xFA\xB8\xEC",
                   "1251", "Закр."},
             Coded{"\x93\xFA\x95\x74;\x8E\x6E\x92\x6C;\x8D\x82\x92\x6C;\x88\xC0\x92\x6C;"
                   "\x8F\x49\x92\x6C;\x8F\x6F\x97\x88\x8D\x82",
                   "932", "終値"},
         }) {
        const ColumnRoles map = MapHeader(LinePlace{file, 1, c.bytes}, ';', false);
        // Only the text before the first space is compared, so words may follow the number.
        // Without a space, find gives npos and substr takes the whole string.
        EXPECT_EQ(map.codePage.substr(0, map.codePage.find(' ')), c.codePage);
        // The name comes back converted to UTF-8. "Schlußkurs" must be recognised here as
        // "Schlusskurs" is in the UTF-8 list.
        EXPECT_EQ(map.Header(Role::Close), c.close) << c.codePage;
        EXPECT_EQ(map.index[Slot(Role::Date)], 0u) << c.codePage;
        EXPECT_EQ(map.index[Slot(Role::Volume)], 5u) << c.codePage;
    }
}

struct NumberCase
{
    const char* text;
    // The file's separator decides what a comma or point may mean: "1.234.567" is 1234567 in a ';'
    // file and not a number in a ',' file.
    char separator;
    // Allows a K, M or B in either case as a multiplier: "1.35M" is 1350000 with it and NotANumber
    // without it.
    bool suffixed;
    NumberStatus status;
    // Compared only when the status is Ok; the 0 in the other rows is a filler.
    double value;
};

// Both parts are printed because the same text occurs with different separators, "1,234" among
// them.
std::ostream& operator<<(std::ostream& out, const NumberCase& c)
{
    return out << "'" << c.text << "' with '" << c.separator << "'";
}

class Numbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(Numbers, ReadAsExportsOfEachLocaleWriteThem)
{
    const NumberCase& c = GetParam();
    // No row expects -1, so a call that reports Ok without storing a value fails.
    double value = -1;
    std::size_t bad = 0;
    // "1,234" in a ';' file could be 1.234 or 1234, hence AmbiguousComma; in a ',' file it is
    // 1234. A second kind of mark settles it: in "1,234.5" the comma groups thousands, in
    // "1.234,567" it is the decimal mark. Groups must have three digits, so "12.34,5" and "12 34"
    // are refused.
    EXPECT_EQ(ReadNumber(c.text, c.separator, value, bad, c.suffixed), c.status);
    if (c.status == NumberStatus::Ok) {
        // There is no tolerance: "45.6K" must give 45600 itself, so scaling may leave no rounding
        // error.
        EXPECT_EQ(value, c.value);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fields, Numbers, ::testing::Values(
    NumberCase{"100,00", ';', false, NumberStatus::Ok, 100},
    NumberCase{"101,5", '\t', false, NumberStatus::Ok, 101.5},
    NumberCase{"-0,125", ';', false, NumberStatus::Ok, -0.125},
    NumberCase{"1234,5678", ';', false, NumberStatus::Ok, 1234.5678},
    NumberCase{"1.234,56", ';', false, NumberStatus::Ok, 1234.56},
    NumberCase{"1.234.567,5", ';', false, NumberStatus::Ok, 1234567.5},
    NumberCase{"1.234,567", ';', false, NumberStatus::Ok, 1234.567},
    NumberCase{"1 234,5 \xE2\x82\xAC", ';', false, NumberStatus::Ok, 1234.5},
    NumberCase{"1\xC2\xA0" "234\xC2\xA0" "567,25", ';', false, NumberStatus::Ok, 1234567.25},
    NumberCase{"12\xE2\x80\xAF" "345", '\t', false, NumberStatus::Ok, 12345},
    NumberCase{"12 345", ',', true, NumberStatus::Ok, 12345},
    NumberCase{"12 34", ';', false, NumberStatus::NotANumber, 0},
    NumberCase{"1234 567", ';', false, NumberStatus::NotANumber, 0},
    NumberCase{"12,5 \xE2\x82\xAC", ';', false, NumberStatus::Ok, 12.5},
    NumberCase{"1.234.567", ';', false, NumberStatus::Ok, 1234567},
    NumberCase{"1.234.567", ',', false, NumberStatus::NotANumber, 0},
    NumberCase{"12.345", ';', false, NumberStatus::Ok, 12.345},
    NumberCase{"1,234", ';', false, NumberStatus::AmbiguousComma, 0},
    NumberCase{"1,234.5", ';', false, NumberStatus::Ok, 1234.5},
    NumberCase{"12.34,5", ';', false, NumberStatus::NotANumber, 0},
    NumberCase{"1,2,3", ';', false, NumberStatus::NotANumber, 0},
    NumberCase{"101,5", ',', false, NumberStatus::DecimalComma, 0},
    NumberCase{"1,234", ',', false, NumberStatus::Ok, 1234},
    NumberCase{"1.35M", ',', true, NumberStatus::Ok, 1350000},
    NumberCase{"45.6K", ',', true, NumberStatus::Ok, 45600},
    NumberCase{"2.1b", ',', true, NumberStatus::Ok, 2100000000},
    NumberCase{"870k", ',', true, NumberStatus::Ok, 870000},
    NumberCase{"1,35M", ';', true, NumberStatus::Ok, 1350000},
    NumberCase{"-", ',', true, NumberStatus::Missing, 0},
    NumberCase{"M", ',', true, NumberStatus::NotANumber, 0},
    NumberCase{"1.35M", ',', false, NumberStatus::NotANumber, 0},
    NumberCase{"1.35MM", ',', true, NumberStatus::NotANumber, 0}));
// clang-format on

TEST(Numbers, APointBeforeThreeDigitsIsToldApart)
{
    // A lone point before exactly three digits could also group thousands. ReadNumber takes
    // "12.345" as 12.345 in a ';' file and reports Ok, so this separate check is what marks such a
    // field.
    for (const char* yes : {"12.345", "1.234", "-123.456"}) {
        EXPECT_TRUE(IsPointBeforeThree(yes)) << yes;
    }
    // These cannot be grouped thousands: a group never starts with a lone 0, has at most three
    // digits in front and exactly three behind, and needs a digit before the point. Any other
    // character also rules the text out.
    for (const char* no :
         {"0.125", "-0.200", "1234.567", "12.34", ".345", "1.2345", "1,234", "a.345", "1.23x"}) {
        EXPECT_FALSE(IsPointBeforeThree(no)) << no;
    }
}

struct DateCase
{
    const char* text;
    DateError error;
    const char* utc; // FormatUtc of the time read
    // True when the text carries its own offset, Z included. Without one the clock time stands
    // unchanged: "01-FEB-2024 09:30" gives 09:30.
    bool zoned;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c)
{
    return out << c.text;
}

class Dates : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(Dates, ReadToUtc)
{
    const DateCase& c = GetParam();
    // Each case starts with a new column, so its result rests on its own text alone.
    DateColumn column;
    ParsedDate parsed;
    // The error tells how far the text was understood. "Feb 30, 2024" has a known form but no such
    // day, so BadDay; "Dez" and a two-digit year fit no form, so NotADate. An offset of 15 hours,
    // or one with a single digit, is BadTime.
    EXPECT_EQ(ParseDate(c.text, column, parsed), c.error);
    if (c.error == DateError::None) {
        // The offset is subtracted, which can change the day: 23:30 at -05:00 is 04:30 on the next
        // day. The check must stay inside the condition, since utc is null in failing rows and a
        // string may not be compared with a null pointer.
        EXPECT_EQ(FormatUtc(parsed.millis), c.utc);
        EXPECT_EQ(parsed.zoned, c.zoned);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fields, Dates, ::testing::Values(
    DateCase{"Dec 16, 2024", DateError::None, "2024-12-16 00:00", false},
    DateCase{"December 16, 2024", DateError::None, "2024-12-16 00:00", false},
    DateCase{"Sept 3 2024", DateError::None, "2024-09-03 00:00", false},
    DateCase{"16-Dec-2024", DateError::None, "2024-12-16 00:00", false},
    DateCase{"16 December 2024", DateError::None, "2024-12-16 00:00", false},
    DateCase{"01-FEB-2024 09:30", DateError::None, "2024-02-01 09:30", false},
    DateCase{"Feb 30, 2024", DateError::BadDay, nullptr, false},
    DateCase{"Dez 16, 2024", DateError::NotADate, nullptr, false},
    DateCase{"16-Dec-24", DateError::NotADate, nullptr, false},
    DateCase{"2024-01-02 09:30:00-05:00", DateError::None, "2024-01-02 14:30", true},
    DateCase{"2024-01-02T09:30:00+0100", DateError::None, "2024-01-02 08:30", true},
    DateCase{"2024-01-02T09:30+01", DateError::None, "2024-01-02 08:30", true},
    DateCase{"2024-01-02T23:30:00.000-05:00", DateError::None, "2024-01-03 04:30", true},
    DateCase{"2024-01-02 09:30:00 +05:30", DateError::None, "2024-01-02 04:00", true},
    DateCase{"2024-01-02T09:30:00Z", DateError::None, "2024-01-02 09:30", true},
    DateCase{"1/16/2024 1:30:00 PM -05:00", DateError::None, "2024-01-16 18:30", true},
    DateCase{"2024-01-02T09:30:00+15:00", DateError::BadTime, nullptr, false},
    DateCase{"2024-01-02T09:30:00+5", DateError::BadTime, nullptr, false}));
// clang-format on

TEST(Dates, ATimeColumnCarriesItsOffset)
{
    UtcOffset offset;
    // The result is milliseconds since midnight, 570 minutes or 34,200,000, with the offset not
    // applied. It is handed back separately as -300 minutes, for the caller to combine with the
    // date.
    EXPECT_EQ(ParseTimeOfDay("09:30:00-05:00", &offset), (9 * 60 + 30) * 60000);
    EXPECT_TRUE(offset.given);
    EXPECT_EQ(offset.minutes, -300);
    // Without a place to store it, an offset makes the whole text fail; it is not silently
    // dropped.
    EXPECT_EQ(ParseTimeOfDay("09:30:00-05:00"), -1) << "no place for the offset";
    EXPECT_EQ(FormatOffset(-300), "-05:00");
    EXPECT_EQ(FormatOffset(330), "+05:30");
}

// Feeds wall-clock times in order; the times as placed.
std::vector<std::string> Placed(OrderTrack& track, const std::vector<const char*>& times)
{
    std::vector<std::string> placed;
    for (std::size_t i = 0; i < times.size(); ++i) {
        DateColumn column;
        ParsedDate parsed;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions.
        EXPECT_EQ(ParseDate(times[i], column, parsed), DateError::None) << times[i];
        // Feed may change the time it is given, so it gets a copy, and that copy is what is
        // recorded as placed.
        std::int64_t time = parsed.millis;
        EXPECT_FALSE(track.Feed(time, i + 2, i, true)) << times[i];
        placed.push_back(FormatUtc(time));
    }
    return placed;
}

TEST(BarOrder, TheHourRepeatedAsDaylightSavingTimeEndsFollowsTheFirst)
{
    OrderTrack track;
    // The second 02:00 steps back from 02:30, so it becomes 03:00. The added hour then stays for
    // every later bar: 03:00 becomes 04:00, and 09:00 on the next day becomes 10:00.
    EXPECT_EQ(
        Placed(track, {"2024-10-27 02:00", "2024-10-27 02:30", "2024-10-27 02:00",
                       "2024-10-27 02:30", "2024-10-27 03:00", "2024-10-28 09:00"}),
        (std::vector<std::string>{"2024-10-27 02:00", "2024-10-27 02:30", "2024-10-27 03:00",
                                  "2024-10-27 03:30", "2024-10-27 04:00", "2024-10-28 10:00"}));
    EXPECT_EQ(track.repeatedHours.count, 1u);
    EXPECT_EQ(track.repeatedHours.firstLine, 4u);

    // Newest first: the bars before the repeat, the later ones in time,
    // are the ones moved.
    OrderTrack newest;
    EXPECT_EQ(Placed(newest, {"2024-10-27 03:00", "2024-10-27 02:30", "2024-10-27 02:00",
                              "2024-10-27 02:30"}),
              (std::vector<std::string>{"2024-10-27 03:00", "2024-10-27 02:30", "2024-10-27 02:00",
                                        "2024-10-27 02:30"}));
    // Those bars have already been handed out, so Feed leaves all times as they are and sets this
    // flag. With the first three an hour later, the order is 04:00, 03:30, 03:00, 02:30, falling
    // throughout.
    EXPECT_TRUE(newest.moveEarlier);
    EXPECT_EQ(newest.repeatedHours.count, 1u);
}

TEST(BarOrder, OtherStepsBackAreOutOfOrder)
{
    const auto breaks = [](std::vector<const char*> times, bool localClock) {
        OrderTrack track;
        bool broke = false;
        for (std::size_t i = 0; i < times.size(); ++i) {
            DateColumn column;
            ParsedDate parsed;
            ParseDate(times[i], column, parsed);
            // Feed stands on the left of || so that it runs for every time; on the right it would
            // be skipped after the first break.
            broke = track.Feed(parsed.millis, i + 2, i, localClock) || broke;
        }
        return broke;
    };
    EXPECT_TRUE(breaks({"2024-11-03 01:00", "2024-11-03 01:30", "2024-11-03 01:00"}, false))
        << "not wall-clock times";
    EXPECT_TRUE(breaks({"2024-11-03 14:00", "2024-11-03 14:30", "2024-11-03 14:00"}, true))
        << "not in the night";
    // The step from 02:30 to 01:00 is 90 minutes.
    EXPECT_TRUE(breaks({"2024-11-03 01:00", "2024-11-03 02:30", "2024-11-03 01:00"}, true))
        << "more than an hour";
    // The first return to 00:30 is taken as the repeated hour, so the last three times become
    // 01:30, 02:00 and 01:30. That is a step back again, and a second repeat on one day is
    // refused.
    EXPECT_TRUE(breaks({"2024-11-03 00:30", "2024-11-03 01:00", "2024-11-03 00:30",
                        "2024-11-03 01:00", "2024-11-03 00:30"},
                       true))
        << "twice in a day";
}

} // namespace
