// What check and chart-host say of a file that is no module, or a module
// for another platform: the reader's words, check's rows and exit, and
// chart-host's message.
#include "tests/CheckTestSupport.h"
#include "tools/check/Check.h"
#include "tools/check/CheckResult.h"
#include "tools/check/LoadDiagnosis.h"
#include "tools/check/ModuleExports.h"
#include "tools/check/rules/Rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

using namespace charthost;
using checktest::Settings;
using checktest::TempFolder;
using ::testing::HasSubstr;

// Builds small files in memory, byte by byte, and checks what the reader, check and chart-host say
// of each. Elf and Pe lay out bare headers through Put16, which copies a value in the host's byte
// order and so needs a little-endian host and two bytes of room at the offset. Files that are no
// module must make the reader and CheckPlugin throw, while modules for another platform must give
// a report whose exports row fails. One suite skips files and judges hand-filled tables instead,
// and several tests require chart-host's explanation to match check's wording.
void Put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    std::memcpy(&bytes[at], &value, 2);
}

// The headers of an ELF file of `type` (1 object, 2 executable, 3 shared
// object) with no sections, and of a PE image with no sections.
std::string Elf(std::uint16_t type, std::uint16_t machine, bool wide = true)
{
    // 64 bytes is the full 64-bit ELF header; the 32-bit one is 52 bytes, so both fit.
    std::string bytes(64, '\0');
    bytes[0] = 0x7F;
    bytes.replace(1, 3, "ELF");
    bytes[4] = wide ? 2 : 1; // 64 or 32 bits
    bytes[5] = 1;            // little-endian
    bytes[6] = 1;            // version
    // Type and machine sit at the same offsets in 32-bit and 64-bit headers, so `wide` does not
    // matter here.
    Put16(bytes, 0x10, type);
    Put16(bytes, 0x12, machine);
    // The size of a section header entry in the 64-bit layout. In a 32-bit file this offset lies
    // past the 52-byte header and has no meaning.
    Put16(bytes, 0x3A, 64);
    return bytes;
}

// Lays out a DOS header of 0x40 bytes, then the PE signature, the COFF header and the optional
// header. Without the DLL flag the same image reads as an .exe, which the NoModule cases use.
std::string Pe(std::uint16_t machine, bool dll)
{
    // Only x86 gets the 32-bit optional header (PE32); any other machine gets the 64-bit one
    // (PE32+).
    const bool plus = machine != 0x14C;
    // 24 is the 4-byte signature plus the 20-byte COFF header. x64 comes to 64 + 24 + 240 = 328
    // bytes, x86 to 64 + 24 + 224 = 312.
    std::string bytes(0x40 + 24 + (plus ? 240 : 224), '\0');
    bytes.replace(0, 2, "MZ");
    // The DOS header's offset of the PE signature, four bytes little-endian; 0x40 fits in the
    // lowest and the rest stay zero.
    bytes[0x3C] = 0x40;
    // The explicit length keeps the two NULs. Without it the string would end after "PE", and
    // replacing four bytes by two would shift everything behind them.
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(bytes, 0x44, machine);
    // The optional header's size must agree with the bytes reserved above and with the magic
    // written at 0x58.
    Put16(bytes, 0x54, plus ? 240 : 224);
    // 0x0002 marks an executable image and 0x2000 a DLL, so a DLL gets 0x2002.
    Put16(bytes, 0x56, static_cast<std::uint16_t>(0x0002 | (dll ? 0x2000 : 0)));
    Put16(bytes, 0x58, plus ? 0x20B : 0x10B);
    return bytes;
}

struct NoModuleCase
{
    const char* what;
    // Cases whose bytes hold NULs must build the string with an explicit length, or it ends at the
    // first NUL.
    std::string bytes;
    std::string description; // exactly what the reader says the file is
};

std::ostream& operator<<(std::ostream& out, const NoModuleCase& c)
{
    return out << c.what;
}

class NoModule : public ::testing::TestWithParam<NoModuleCase>
{
};

// Check's input error, the reader's words and chart-host's all say what the
// file is instead.
TEST_P(NoModule, IsNamedForWhatItLooksLike)
{
    const NoModuleCase& c = GetParam();
    const TempFolder folder;
    // Every case gets the same name, without an extension, so the description can come only from
    // the contents.
    const std::string path = folder.Write("plugin", c.bytes);
    try {
        ReadModuleTables(path);
        // Reached only when nothing was thrown; a plain EXPECT_THROW would not give access to the
        // description checked below.
        ADD_FAILURE() << "read as a module";
    } catch (const NotAModule& e) {
        EXPECT_EQ(e.Description(), c.description);
    }
    EXPECT_EQ(ExplainLoadFailure(path), "it is " + c.description);
    try {
        // A file that is no module gives no report at all: CheckPlugin throws, with the path
        // before the description.
        CheckPlugin(Settings(path));
        ADD_FAILURE() << "checked as a module";
    } catch (const InputError& e) {
        EXPECT_EQ(e.what(), path + ": " + c.description);
    }
}

// Some cases pin how contents are quoted. "bars" loses its byte order mark and line end; "long
// line" skips the empty first line and cuts 44 characters to 40 plus "..."; "unknown bytes" shows
// the first 8 of 9 bytes. The MS-DOS case has zeros where the offset of a PE signature would be.
INSTANTIATE_TEST_SUITE_P(
    Files, NoModule,
    ::testing::Values(
        NoModuleCase{"empty", "", "an empty file, not a module"},
        NoModuleCase{"bars",
                     "\xEF\xBB\xBF"
                     "Date,Open,High,Low,Close,Volume\r\n2024-01-02,1,2,0,1,9\r\n",
                     "a text file, not a module; it begins \"Date,Open,High,Low,Close,Volume\""},
        NoModuleCase{"long line", "\n" + std::string(44, 'x') + "\n",
                     "a text file, not a module; it begins \"" + std::string(40, 'x') + "...\""},
        NoModuleCase{"zip", std::string("PK\x03\x04\x14\0\0\0", 8),
                     "a zip archive, not a module: unpack it and name the module inside"},
        NoModuleCase{"tarball", std::string("\x1F\x8B\x08\0\0\0\0\0", 8),
                     "a gzip-compressed file (a .tar.gz?), not a module: unpack it and name the "
                     "module inside"},
        NoModuleCase{"static library", "!<arch>\n/               0           0     0     0       ",
                     "a static or import library (an ar archive of object files), not a module"},
        NoModuleCase{"windows program", Pe(0x8664, false),
                     "a Windows x64 executable (.exe), not a DLL"},
        NoModuleCase{"x86 windows program", Pe(0x14C, false),
                     "a Windows x86 executable (.exe), not a DLL"},
        NoModuleCase{"ms-dos program", "MZ" + std::string(62, '\0'),
                     "an MS-DOS program, not a DLL"},
        NoModuleCase{"windows object", std::string("\x64\x86\x01\0", 4) + std::string(16, '\0'),
                     "a Windows x64 object file (.obj), not a DLL: link it into one"},
        NoModuleCase{"linux program", Elf(2, 62), "a Linux x86-64 executable, not a shared object"},
        NoModuleCase{"linux object", Elf(1, 62),
                     "a Linux x86-64 object file (.o), not a shared object: link it into one"},
        NoModuleCase{"unknown bytes", std::string("\0\x01\x02\xFE\xFF\x03\x04\x05\x06", 9),
                     "a file of unknown bytes (00 01 02 fe ff 03 04 05 ...), neither an ELF shared "
                     "object nor a PE DLL"}));

TEST(NoModule, AFolderAndAProgramToo)
{
    const TempFolder folder;
    EXPECT_EQ(ExplainLoadFailure(folder.Path().string()), "it is a folder, not a module");
    // chart-host itself: a position-independent executable on Linux, which
    // the loader refuses; a program that Windows loads, without Execute.
    CPluginModule program(CHART_HOST_PATH);
    // Null on both platforms, whether the load was refused or the loaded program lacks the export.
    EXPECT_EQ(program.Execute(), nullptr);
    const std::string message = LoadFailureMessage(program);
    // These two parts are common to the Linux and Windows wordings, "executable, not a shared
    // object" and "executable (.exe), not a DLL".
    EXPECT_THAT(message, HasSubstr(" executable"));
    EXPECT_THAT(message, HasSubstr(", not a "));
    EXPECT_EQ(message, "cannot load " + std::string(CHART_HOST_PATH) + ": " +
                           ExplainLoadFailure(CHART_HOST_PATH));
}

struct PlatformCase
{
    const char* what;
    const char* format;
    const char* machine;
    int bits;
    const char* words; // what the exports row says the module is, when it is foreign
};

std::ostream& operator<<(std::ostream& out, const PlatformCase& c)
{
    return out << c.what;
}

class ModuleForAnotherPlatform : public ::testing::TestWithParam<PlatformCase>
{
};

// The same tables on every host: the host's own platform passes, every other
// fails the exports row with what the module is and which chart-host loads
// it, and leaves the other file rows not run.
TEST_P(ModuleForAnotherPlatform, FailsTheExportsRowWithWhereItRuns)
{
    const PlatformCase& c = GetParam();
    ModuleTables tables;
    tables.format = c.format;
    tables.machine = c.machine;
    tables.bits = c.bits;
    // With Execute exported, the platform is the one thing left that can fail the exports row.
    tables.exports = {"Execute"};
    // Worked out here rather than taken from ForThisHost, so that the check of ForThisHost below
    // means something.
    const bool here = tables.format == HostFormat() && tables.machine == HostMachine() &&
                      tables.bits == static_cast<int>(sizeof(void*) * 8);
    const FileVerdicts v = JudgeModuleFile(tables);
    EXPECT_EQ(v.callable, here);
    EXPECT_EQ(ForThisHost(tables), here);
    if (here) {
        EXPECT_EQ(v.exports.verdict, Verdict::Pass) << v.exports.detail;
        return;
    }
    EXPECT_EQ(v.exports.verdict, Verdict::Fail);
    EXPECT_THAT(v.exports.detail, HasSubstr(c.words));
    // The rest of this remark depends on the host running the test, so its beginning is all that
    // is compared.
    EXPECT_THAT(v.exports.detail, HasSubstr(" (this chart-host loads "));
    // JudgeModuleFile does not hand back the imports row, so it is judged separately from the same
    // tables.
    for (const CheckResult& row :
         {v.runtime, v.otherExports, ImportsRow().judgeFile(ImportsRow(), tables)}) {
        EXPECT_EQ(row.verdict, Verdict::NotRun) << row.id;
        EXPECT_EQ(row.detail, "see exports") << row.id;
    }
}

// The six combinations of format, machine and bits differ, so at most one takes the passing branch
// on a given host.
INSTANTIATE_TEST_SUITE_P(
    Tables, ModuleForAnotherPlatform,
    ::testing::Values(
        PlatformCase{"windows x64", "PE", "x86-64", 64,
                     "a Windows x64 DLL: use chart-host.exe from the windows-x64 zip"},
        PlatformCase{"windows x86", "PE", "x86", 32,
                     "a Windows x86 DLL: use chart-host.exe from the windows-x86 zip"},
        PlatformCase{"windows arm64", "PE", "arm64", 64,
                     "a Windows arm64 DLL: no chart-host package loads it"},
        PlatformCase{"linux x86-64", "ELF", "x86-64", 64,
                     "a Linux x86-64 shared object: use chart-host from the linux-x86_64 tarball"},
        PlatformCase{"linux x86", "ELF", "x86", 32,
                     "a Linux x86 shared object: no chart-host package loads it"},
        PlatformCase{"linux arm64", "ELF", "arm64", 64,
                     "a Linux arm64 shared object: no chart-host package loads it"}));

struct ForeignFileCase
{
    const char* what;
    std::string bytes;
    const char* words;
};

std::ostream& operator<<(std::ostream& out, const ForeignFileCase& c)
{
    return out << c.what;
}

class ForeignFile : public ::testing::TestWithParam<ForeignFileCase>
{
};

// A real file for each platform: on its own host it is a module without
// Execute; on the others check fails (exit 1), naming the chart-host that
// loads it, and runs nothing, and chart-host says the same.
TEST_P(ForeignFile, IsCheckedWithoutRunningAnything)
{
    const ForeignFileCase& c = GetParam();
    const TempFolder folder;
    const std::string path = folder.Write("plugin", c.bytes);
    // Unlike a file that is no module, a foreign module is readable, so this returns a report
    // instead of throwing.
    const CheckReport report = CheckPlugin(Settings(path));
    // front() below needs at least one row.
    ASSERT_FALSE(report.rows.empty());
    // True on every host: the module is either foreign or, on its own platform, without Execute.
    EXPECT_FALSE(report.Passed());
    const CheckResult& exports = report.rows.front();
    ASSERT_EQ(exports.id, "exports");
    EXPECT_EQ(exports.verdict, Verdict::Fail);
    if (ForThisHost(ReadModuleTables(path))) {
        EXPECT_EQ(exports.detail, "Execute is not in the export table");
        // Empty means there is nothing to explain: the file is a module for this host.
        EXPECT_EQ(ExplainLoadFailure(path), "");
        return;
    }
    EXPECT_THAT(exports.detail, HasSubstr(c.words));
    // Starts at 1 because row 0 is exports, the row the others refer to.
    for (std::size_t i = 1; i < report.rows.size(); ++i) {
        EXPECT_EQ(report.rows[i].verdict, Verdict::NotRun) << report.rows[i].id;
        EXPECT_EQ(report.rows[i].detail, "see exports") << report.rows[i].id;
    }
    // chart-host must repeat the whole exports detail, not just the words of the case.
    EXPECT_EQ(ExplainLoadFailure(path), "it is " + exports.detail);
}

// Type 3 makes each ELF file a shared object, and `true` sets the DLL flag in each PE file. The
// last case passes false for `wide` to get a 32-bit header.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFile,
    ::testing::Values(
        ForeignFileCase{"windows x64 dll", Pe(0x8664, true),
                        "a Windows x64 DLL: use chart-host.exe from the windows-x64 zip"},
        ForeignFileCase{"windows x86 dll", Pe(0x14C, true),
                        "a Windows x86 DLL: use chart-host.exe from the windows-x86 zip"},
        ForeignFileCase{"linux x86-64 shared object", Elf(3, 62),
                        "a Linux x86-64 shared object: use chart-host from the linux-x86_64 "
                        "tarball"},
        ForeignFileCase{"linux arm64 shared object", Elf(3, 183),
                        "a Linux arm64 shared object: no chart-host package loads it"},
        ForeignFileCase{"linux x86 shared object", Elf(3, 3, false),
                        "a Linux x86 shared object: no chart-host package loads it"}));

} // namespace
