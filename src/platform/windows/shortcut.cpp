/*
 * Writes a Windows shell shortcut (.lnk) through the shell's COM link object. save_shell_link
 * joins this thread to a COM apartment, creates the link object, sets the target, working folder,
 * icon and description, and then saves through the link object's IPersistFile interface. Each
 * failing step returns at once with text from com_error. com_error formats the HRESULT as eight
 * hex digits and puts in front of them the description that com_message finds, either the thread's
 * error info or the system's message table.
 */
#include "platform/shortcut.h"

#include "platform/windows/com.h"
#include "platform/windows/wide.h"

#include <oleauto.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <cstdint>

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// The description that the failing call left for this thread, else the system's message.
std::wstring com_message(HRESULT hr) {
    std::wstring message;
    IErrorInfo* info = nullptr;
    // GetErrorInfo gives S_FALSE when the thread has no error object, so only S_OK with a pointer
    // is read, and the object is released after its text is taken.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        if (SUCCEEDED(info->GetDescription(&text)) && text) {
            message.assign(text, SysStringLen(text));
            SysFreeString(text);
        }
        info->Release();
    }
    if (message.empty()) {
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(hr), 0,
                                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        // FormatMessageW returns the character count without the terminator, so assign copies
        // exactly the message text.
        if (n > 0 && text) message.assign(text, n);
        if (text) LocalFree(text);
    }
    // System messages end in a line break; trailing blanks and breaks are trimmed so the text can
    // sit in front of the code in com_error.
    while (!message.empty() && (message.back() == L' ' || message.back() == L'\t' ||
                                message.back() == L'\r' || message.back() == L'\n')) {
        message.pop_back();
    }
    return message;
}

// "{message} (0x8007xxxx)", or the HRESULT alone.
std::string com_error(HRESULT hr) {
    // A success that handed back no interface is still a failure.
    if (SUCCEEDED(hr)) hr = E_POINTER;
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto value = static_cast<std::uint32_t>(hr);
    std::string code = "0x";
    // Takes the nibbles from the most significant one down, so 0x80070005 gives the digits
    // 8,0,0,7,0,0,0,5 and the text "0x80070005".
    for (int shift = 28; shift >= 0; shift -= 4) code += digits[(value >> shift) & 0xF];
    const std::wstring message = com_message(hr);
    if (message.empty()) return code;
    return win::narrow(message) + " (" + code + ")";
}

}  // namespace

std::expected<void, std::string> save_shell_link(const fs::path& lnk, const ShellLink& link) {
    win::enter_apartment();
    SetErrorInfo(0, nullptr);  // a description left by an earlier failure is not ours

    win::ComRef<IShellLinkW> shell_link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  shell_link.put_void());
    // CoCreateInstance can report success and still leave no pointer; com_error then turns that
    // success code into E_POINTER.
    if (FAILED(hr) || !shell_link) return std::unexpected(com_error(hr));
    if (FAILED(hr = shell_link->SetPath(link.target.c_str())))
        return std::unexpected(com_error(hr));
    if (FAILED(hr = shell_link->SetWorkingDirectory(link.working_folder.c_str())))
        return std::unexpected(com_error(hr));
    if (FAILED(hr = shell_link->SetIconLocation(link.icon.c_str(), 0)))
        return std::unexpected(com_error(hr));
    if (FAILED(hr = shell_link->SetDescription(win::widen(link.description).c_str())))
        return std::unexpected(com_error(hr));

    win::ComRef<IPersistFile> file;
    hr = shell_link->QueryInterface(IID_IPersistFile, file.put_void());
    if (FAILED(hr) || !file) return std::unexpected(com_error(hr));
    // Save writes the link to lnk; TRUE makes lnk the object's current file afterwards.
    if (FAILED(hr = file->Save(lnk.c_str(), TRUE))) return std::unexpected(com_error(hr));
    return {};
}

}  // namespace vintrela::platform
