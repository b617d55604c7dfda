/*
 * Reads a module file whole into memory and extracts its machine, exports, imports and needed
 * libraries without loading it. ReadModuleTables first turns away paths that are not regular
 * files, then picks a reader by the leading magic bytes: ReadElf walks the section headers, while
 * ReadPe follows the data directories and turns addresses into file offsets through PeOffset. Both
 * readers fetch their values through Bytes, whose bounds checks turn a table pointing past the end
 * into an exception. A file that neither reader takes goes to DescribeOther, which works out its
 * kind for the NotAModule message.
 */
#include "tools/check/ModuleExports.h"

#include "tools/support/BuildTarget.h"
#include "tools/support/FileAccess.h"
#include "tools/support/LibraryLoader.h"
#include "tools/support/Utf8Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace charthost {
namespace {

// Holds the file's contents together with its path, so that a failed read deep inside a table can
// still name the file. Offsets are 64-bit because they come from fields in the file and may be far
// larger than the file itself.
class Bytes
{
public:
    Bytes(std::string data, std::string path) : data_(std::move(data)), path_(std::move(path)) {}

    template <typename T> T At(std::uint64_t offset) const
    {
        // Compared by subtraction, since offset + sizeof(T) could wrap round for a huge offset.
        // With 100 bytes, a 4-byte read at 98 fails because only 2 bytes are left; the first test
        // keeps the subtraction from going below zero.
        if (offset > data_.size() || data_.size() - offset < sizeof(T)) {
            Fail("truncated");
        }
        T value;
        // Copied rather than read through a cast pointer, because a table field may lie at an
        // address not aligned for T. The bytes keep their order, so the readers count on a
        // little-endian host.
        std::memcpy(&value, data_.data() + offset, sizeof(T));
        return value;
    }

    std::string String(std::uint64_t offset) const
    {
        if (offset >= data_.size()) {
            Fail("string outside the file");
        }
        const char* start = data_.data() + offset;
        // The search for the terminating NUL stops at the end of the data, so an unterminated last
        // string yields the bytes up to there.
        return std::string(start, strnlen(start, data_.size() - offset));
    }

    std::size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }
    const std::string& Path() const { return path_; }

    [[noreturn]] void Fail(const std::string& why) const
    {
        throw std::runtime_error(path_ + ": cannot read the module's tables: " + why);
    }

private:
    std::string data_;
    std::string path_;
};

// The two formats number machines differently, so the caller says which numbering applies. A
// number outside the three known pairs is kept in the text, for example 40 becomes "machine 0x28".
std::string MachineName(std::uint32_t machine, bool elf)
{
    if (elf ? machine == 62 : machine == 0x8664) {
        return "x86-64";
    }
    if (elf ? machine == 3 : machine == 0x14C) {
        return "x86";
    }
    if (elf ? machine == 183 : machine == 0xAA64) {
        return "arm64";
    }
    char text[32];
    std::snprintf(text, sizeof text, "machine 0x%X", static_cast<unsigned>(machine));
    return text;
}

// Finds the dynamic section and the dynamic symbol table by walking the section headers. The file
// type is judged before any table is read, so an object file or a core dump gets its own message
// instead of a complaint about its tables.
ModuleTables ReadElf(const Bytes& file)
{
    ModuleTables tables;
    tables.format = "ELF";
    tables.machine = MachineName(file.At<std::uint16_t>(0x12), true);
    // Byte 4 is the file's class, where 2 means 64-bit. The type and machine fields lie at the
    // same offsets in both classes, so they can be read before the width is known; the offsets
    // further down hold for 64-bit files only.
    tables.bits = file.At<std::uint8_t>(4) == 2 ? 64 : 32;
    const std::string platform = PlatformName(tables.format, tables.machine);
    const auto type = file.At<std::uint16_t>(0x10);
    if (type == 1) { // ET_REL
        throw NotAModule(file.Path(), "a " + platform +
                                          " object file (.o), not a shared object: link it "
                                          "into one");
    }
    if (type == 2) { // ET_EXEC
        throw NotAModule(file.Path(), "a " + platform + " executable, not a shared object");
    }
    if (type == 4) { // ET_CORE
        throw NotAModule(file.Path(), "a core dump, not a module");
    }
    if (tables.bits != 64) {
        return tables; // a module for another host: its width is all that matters
    }
    bool executable = false; // a position-independent executable, which the loader refuses
    const auto sectionOffset = file.At<std::uint64_t>(0x28);
    const auto sectionSize = file.At<std::uint16_t>(0x3A);
    const auto sectionCount = file.At<std::uint16_t>(0x3C);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t header = sectionOffset + std::uint64_t{i} * sectionSize;
        const auto sectionType = file.At<std::uint32_t>(header + 4);
        if (sectionType != 6 && sectionType != 11) { // SHT_DYNAMIC, SHT_DYNSYM
            continue;
        }
        const auto offset = file.At<std::uint64_t>(header + 0x18);
        const auto size = file.At<std::uint64_t>(header + 0x20);
        const auto link = file.At<std::uint32_t>(header + 0x28);
        // The section's link field is the index of the section holding its strings. With link 5
        // and 64-byte headers, that header starts 320 bytes into the table, and its field at 0x18
        // gives the file offset to which name offsets are added.
        const std::uint64_t strings =
            file.At<std::uint64_t>(sectionOffset + std::uint64_t{link} * sectionSize + 0x18);
        if (sectionType == 6) {
            // Each dynamic entry is a tag and a value of 8 bytes each. Tag 0 ends the list even
            // when the section has room left after it.
            for (std::uint64_t at = offset; at + 16 <= offset + size; at += 16) {
                const auto tag = file.At<std::int64_t>(at);
                const auto value = file.At<std::uint64_t>(at + 8);
                if (tag == 0) {
                    break;
                }
                if (tag == 1) { // DT_NEEDED
                    tables.libraries.push_back(file.String(strings + value));
                } else if (tag == 15) { // DT_RPATH
                    tables.rpath = file.String(strings + value);
                } else if (tag == 29) { // DT_RUNPATH
                    tables.runpath = file.String(strings + value);
                } else if (tag == 0x6FFFFFFB) {             // DT_FLAGS_1
                    executable = (value & 0x08000000) != 0; // DF_1_PIE
                }
            }
            continue;
        }
        const auto entrySize = file.At<std::uint64_t>(header + 0x38);
        // The fields read below belong to a 24-byte symbol. Refusing smaller sizes also keeps a
        // size of 0 from leaving the loop on the same entry for ever.
        if (entrySize < 24) {
            file.Fail("bad symbol entry size");
        }
        // Starts at the second entry, because the first one in an ELF symbol table is a reserved
        // null symbol.
        for (std::uint64_t at = offset + entrySize; at + entrySize <= offset + size;
             at += entrySize) {
            const auto name = file.At<std::uint32_t>(at);
            const auto info = file.At<std::uint8_t>(at + 4);
            const auto other = file.At<std::uint8_t>(at + 5);
            const auto section = file.At<std::uint16_t>(at + 6);
            // The high four bits of info hold the binding and the low ones the symbol's type: 0x12
            // gives binding 1, a global function. Local symbols are skipped, as other modules
            // cannot link to them.
            const int binding = info >> 4;
            const int visibility = other & 3;
            if (binding != 1 && binding != 2) { // global or weak
                continue;
            }
            // Section 0 marks a symbol that is used here but defined elsewhere, hence an import.
            if (section == 0) {
                if (name != 0) {
                    tables.imports.push_back(file.String(strings + name));
                }
            } else if (visibility == 0 || visibility == 3) {
                tables.exports.push_back(file.String(strings + name));
            }
        }
    }
    // Checked after the loop because the flag sits in the dynamic section. Such an executable
    // carries the same file type as a shared object, so the type tests above let it through.
    if (executable) {
        throw NotAModule(file.Path(), "a " + platform +
                                          " executable (position-independent), not a shared "
                                          "object");
    }
    return tables;
}

// File offset of a PE relative virtual address.
std::uint64_t PeOffset(const Bytes& file, std::uint64_t sections, std::uint16_t count,
                       std::uint32_t rva)
{
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t header = sections + std::uint64_t{i} * 40;
        const auto virtualSize = file.At<std::uint32_t>(header + 8);
        const auto address = file.At<std::uint32_t>(header + 12);
        const auto rawSize = file.At<std::uint32_t>(header + 16);
        const auto raw = file.At<std::uint32_t>(header + 20);
        // The larger of the two sizes counts as the section's extent, since either may exceed the
        // other through padding. For a section at address 0x1000 with raw data at 0x400, rva
        // 0x1234 gives 0x634.
        if (rva >= address && rva < address + std::max(virtualSize, rawSize)) {
            return std::uint64_t{raw} + (rva - address);
        }
    }
    file.Fail("address outside every section");
}

// Where the PE header starts, or 0 when the file has an MZ stub but no PE
// header (an MS-DOS program, or a text that begins with "MZ").
std::uint64_t PeHeader(const Bytes& file)
{
    if (file.Size() < 0x40) {
        return 0;
    }
    const auto pe = file.At<std::uint32_t>(0x3C);
    // The size test above guarantees at least 0x40 bytes, so Size() - 4 cannot wrap. An offset of
    // 0 never passes as a header, because the file starts with "MZ" there; that leaves 0 free to
    // mean none.
    if (pe > file.Size() - 4 || file.At<std::uint32_t>(pe) != 0x00004550) { // "PE\0\0"
        return 0;
    }
    return pe;
}

// Takes the offset found by PeHeader, which must not be 0. The DLL flag is tested before the
// directories are followed, so an .exe is refused by kind whatever its tables hold.
ModuleTables ReadPe(const Bytes& file, std::uint64_t pe)
{
    const auto sectionCount = file.At<std::uint16_t>(pe + 6);
    const auto optionalSize = file.At<std::uint16_t>(pe + 20);
    const auto characteristics = file.At<std::uint16_t>(pe + 22);
    const std::uint64_t optional = pe + 24;
    const auto magic = file.At<std::uint16_t>(optional);
    const bool plus = magic == 0x20B;
    // The data directories follow the fixed part of the optional header, which is 16 bytes longer
    // in the 64-bit layout. The section table starts after the whole optional header, whose size
    // the file states.
    const std::uint64_t directories = optional + (plus ? 112 : 96);
    const std::uint64_t sections = optional + optionalSize;
    ModuleTables tables;
    tables.format = "PE";
    tables.machine = MachineName(file.At<std::uint16_t>(pe + 4), false);
    tables.bits = plus ? 64 : 32;
    if ((characteristics & 0x2000) == 0) { // IMAGE_FILE_DLL
        throw NotAModule(file.Path(), "a " + PlatformName(tables.format, tables.machine) +
                                          " executable (.exe), not a DLL");
    }

    const auto exportRva = file.At<std::uint32_t>(directories);
    if (exportRva != 0) {
        const std::uint64_t dir = PeOffset(file, sections, sectionCount, exportRva);
        const auto names = file.At<std::uint32_t>(dir + 24);
        const auto nameTable = file.At<std::uint32_t>(dir + 32);
        for (std::uint32_t i = 0; i < names; ++i) {
            // Every name takes two translations: the table's address, then the address stored in
            // its 4-byte entry. Functions exported by ordinal alone have no entry here and are not
            // listed.
            const auto nameRva = file.At<std::uint32_t>(
                PeOffset(file, sections, sectionCount, nameTable) + std::uint64_t{i} * 4);
            tables.exports.push_back(file.String(PeOffset(file, sections, sectionCount, nameRva)));
        }
    }
    const auto importRva = file.At<std::uint32_t>(directories + 8);
    if (importRva != 0) {
        // Import descriptors are 20 bytes each and carry no count; one whose name address is 0
        // ends the list.
        for (std::uint64_t desc = PeOffset(file, sections, sectionCount, importRva);; desc += 20) {
            const auto lookup = file.At<std::uint32_t>(desc);
            const auto nameRva = file.At<std::uint32_t>(desc + 12);
            const auto thunks = file.At<std::uint32_t>(desc + 16);
            if (nameRva == 0) {
                break;
            }
            std::string dll = file.String(PeOffset(file, sections, sectionCount, nameRva));
            std::transform(dll.begin(), dll.end(), dll.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            tables.libraries.push_back(dll);
            // The lookup table is preferred because binding may overwrite the thunks in the file
            // with addresses. Some linkers leave the lookup field 0, and then the thunks hold the
            // same entries.
            const std::uint32_t table = lookup != 0 ? lookup : thunks;
            const std::uint64_t entrySize = plus ? 8 : 4;
            for (std::uint64_t at = PeOffset(file, sections, sectionCount, table);;
                 at += entrySize) {
                const std::uint64_t entry =
                    plus ? file.At<std::uint64_t>(at) : file.At<std::uint32_t>(at);
                if (entry == 0) {
                    break;
                }
                // The top bit of an entry says that the function is imported by number. It has no
                // name to list, so only its DLL appears, in libraries.
                const std::uint64_t byOrdinal = plus ? 1ull << 63 : 1ull << 31;
                if ((entry & byOrdinal) == 0) {
                    const auto hint = PeOffset(file, sections, sectionCount,
                                               static_cast<std::uint32_t>(entry & 0x7FFFFFFF));
                    // A 2-byte hint precedes the name, hence the + 2.
                    tables.imports.push_back(dll + "!" + file.String(hint + 2));
                }
            }
        }
    }
    return tables;
}

// Text, as far as its start shows: no control characters but line breaks,
// tabs and form feeds (bytes from 0x80 may be UTF-8).
bool LooksLikeText(const std::string& data)
{
    // Only the first 4096 bytes are examined, which bounds the work on a large file; a NUL or
    // other control byte after that goes unnoticed.
    const std::size_t n = std::min<std::size_t>(data.size(), 4096);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// The first line that is not blank, cut to about 40 bytes (never inside a
// UTF-8 character).
std::string FirstLine(const std::string& data)
{
    std::size_t start = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // a byte-order mark
    // When the text is all blank, find_first_not_of returns npos; the minimum turns it into the
    // size, so that substr gives an empty line instead of throwing.
    start = std::min(data.find_first_not_of(" \t\r\n\f", start), data.size());
    std::string line = data.substr(start, data.find_first_of("\r\n", start) - start);
    constexpr std::size_t kMost = 40;
    // The 3 allows for the dots, so shortening never makes a line longer: 43 bytes stay whole,
    // while 44 become at most 40 plus "...".
    if (line.size() > kMost + 3) {
        std::size_t cut = kMost;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Backing up to one that does not
        // leaves the cut before a whole character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line = line.substr(0, cut) + "...";
    }
    return line;
}

// What a file that is neither ELF nor PE looks like, for a plug-in author
// who gave the wrong one.
std::string DescribeOther(const std::string& data)
{
    const auto starts = [&data](const char* magic, std::size_t size) {
        return data.size() >= size && data.compare(0, size, magic, size) == 0;
    };
    if (data.empty()) {
        return "an empty file, not a module";
    }
    if (starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4)) {
        return "a zip archive, not a module: unpack it and name the module inside";
    }
    if (starts("\x1F\x8B", 2)) {
        return "a gzip-compressed file (a .tar.gz?), not a module: unpack it and name the "
               "module inside";
    }
    if (starts("!<arch>\n", 8)) {
        return "a static or import library (an ar archive of object files), not a module";
    }
    if (starts("\xCF\xFA\xED\xFE", 4) || starts("\xCE\xFA\xED\xFE", 4)) {
        return "a macOS (Mach-O) file, not a module for Linux or Windows";
    }
    // ReadModuleTables has already looked for a PE header and found none, so "MZ" leaves an MS-DOS
    // program or plain text, which falls through to the text case.
    if (starts("MZ", 2) && !LooksLikeText(data)) {
        return "an MS-DOS program, not a DLL";
    }
    // A COFF object file starts with its machine; no optional header.
    if (data.size() >= 20 && data[16] == 0 && data[17] == 0) {
        std::uint16_t machine = 0;
        std::memcpy(&machine, data.data(), 2);
        if (machine == 0x8664 || machine == 0x14C || machine == 0xAA64) {
            return "a " + PlatformName("PE", MachineName(machine, false)) +
                   " object file (.obj), not a DLL: link it into one";
        }
    }
    if (LooksLikeText(data)) {
        return "a text file, not a module; it begins \"" + FirstLine(data) + "\"";
    }
    std::string bytes;
    for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 8); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data[i]));
        bytes += (i == 0 ? "" : " ") + std::string(hex);
    }
    return "a file of unknown bytes (" + bytes + " ...), neither an ELF shared object nor a PE DLL";
}

} // namespace

const char* HostMachine()
{
    return ThisMachine();
}

const char* HostFormat()
{
    return ThisModuleFormat();
}

// Any format other than "PE" counts as Linux. Only x86-64 is renamed, and only for Windows: PE
// with "arm64" stays "Windows arm64".
std::string PlatformName(const std::string& format, const std::string& machine)
{
    const bool windows = format == "PE";
    return std::string(windows ? "Windows " : "Linux ") +
           (windows && machine == "x86-64" ? "x64" : machine);
}

std::string NotAFileDescription(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code form reports failure through the returned type instead of throwing, so a
    // missing path reaches the cases below.
    switch (fs::status(PathFromUtf8(path), error).type()) {
    case fs::file_type::regular:
        return {};
    case fs::file_type::not_found:
    case fs::file_type::none:
        // Windows' device names exist in every folder without being files.
        return IsDeviceName(path) ? "a device, not a module" : "";
    case fs::file_type::directory:
        return "a folder, not a module";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device, not a module";
    case fs::file_type::fifo:
        return "a pipe (FIFO), not a module";
    case fs::file_type::socket:
        return "a socket, not a module";
    default:
        return "not a regular file, not a module";
    }
}

ModuleTables ReadModuleTables(const std::string& path)
{
    if (const std::string description = NotAFileDescription(path); !description.empty()) {
        throw NotAModule(path, description);
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
    if (!std::filesystem::exists(status)) {
        throw std::runtime_error(path + ": cannot open the module: no such file");
    }
    // Cleared so that a failed open does not report an error left by an earlier call; if it is
    // still 0 afterwards, the message says "unreadable".
    errno = 0;
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot open the module: " +
                                 (errno != 0 ? std::strerror(errno) : "unreadable"));
    }
    const Bytes file(std::string(std::istreambuf_iterator<char>(in), {}), path);
    // The size tests come first because At throws on a short file; a 3-byte text must reach
    // DescribeOther rather than be called truncated.
    const bool elf = file.Size() >= 4 && file.At<std::uint32_t>(0) == 0x464C457F; // "\x7F" "ELF"
    const bool mz = file.Size() >= 2 && file.At<std::uint16_t>(0) == 0x5A4D;      // "MZ"
    const std::uint64_t pe = mz ? PeHeader(file) : 0;
    ModuleTables tables;
    if (elf) {
        tables = ReadElf(file);
    } else if (pe != 0) {
        tables = ReadPe(file, pe);
    } else {
        throw NotAModule(path, DescribeOther(file.Data()));
    }
    // Neither reader orders the names it collects, so the sorted order that ModuleTables promises
    // is made here for both formats.
    std::sort(tables.exports.begin(), tables.exports.end());
    return tables;
}

} // namespace charthost
