// File names in any language. Inside chart-host and check every string is
// UTF-8: on Windows the command line arrives as wide strings (wmain), and a
// name goes to the system as a wide string again, never through the ANSI
// code page, which cannot spell "Jürgen Шмидт\株価.csv". Messages go to a
// Windows console as wide characters, so that they show right whatever its
// code page, and as UTF-8 bytes to a file or a pipe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace charthost {

// A path from a UTF-8 name, and back.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name.
std::FILE* OpenFile(const std::string& utf8, const char* mode);

// The number of bytes of the UTF-8 character at `at` of `text`, or 0 when
// the bytes there are no valid UTF-8 (a plot name may hold any bytes).
std::size_t Utf8CharLength(const std::string& text, std::size_t at);

// Writes UTF-8 text to standard error (no newline added).
void WriteError(const std::string& text);

#if defined(_WIN32)
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
// The arguments after the program's name, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

} // namespace charthost
