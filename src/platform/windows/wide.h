#pragma once
// UTF-8 and UTF-16, the two encodings that meet at every Windows call of the layer. Windows
// headers are included here once, with the settings every file of the layer shares.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace vintrela::platform::win {

// UTF-16 from UTF-8; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-8 from UTF-16; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// One command-line argument quoted so that CommandLineToArgvW (and the C runtime) reads it
// back unchanged: the rules for quotes and the backslashes before them.
std::wstring quote_arg(std::wstring_view arg);

// "program" followed by every argument, each quoted as above, separated by one blank.
std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args);

}  // namespace vintrela::platform::win
