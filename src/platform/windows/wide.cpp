/*
 * Converts text between UTF-8 and UTF-16 for Windows calls, and builds command lines. widen and
 * narrow each ask the system for the output length first and then convert in a second call.
 * quote_arg and command_line use widen to build a line that argv parsing splits back into the same
 * arguments.
 */
#include "platform/windows/wide.h"

#include <limits>

namespace vintrela::platform::win {

std::wstring widen(std::string_view utf8) {
    // Empty input, or input longer than an int can count, gives an empty string; so does a
    // conversion that reports length 0.
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

std::wstring quote_arg(std::wstring_view arg) {
    // An argument with no blank, tab, newline, vertical tab or quote passes bare; an empty one
    // still gets quotes so it is not lost.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            // Backslashes are held back until the next character shows whether they precede a
            // quote. For a\"b, the one backslash before the quote becomes three, followed by the
            // quote.
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled, and the quote escaped.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out += L'"';
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
    std::wstring line = quote_arg(program);
    for (const std::string& a : args) {
        line += L' ';
        line += quote_arg(widen(a));
    }
    return line;
}

}  // namespace vintrela::platform::win
