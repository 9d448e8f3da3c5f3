#include "platform/signature.h"

#include "platform/windows/wide.h"
// After windows.h:
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/text.h"

namespace vintrela::platform {

namespace {

constexpr const wchar_t* MICROSOFT = L"Microsoft Corporation";

std::string hresult_text(LONG status) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "0x";
    const auto value = static_cast<unsigned long>(status);
    for (int shift = 28; shift >= 0; shift -= 4) text += hex[(value >> shift) & 0xf];
    return text;
}

// The simple display name of the first signer's certificate, from a verified state.
std::wstring signer_name(HANDLE state) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (!data) return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain ||
        !signer->pasCertChain[0].pCert)
        return {};
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    const DWORD n = CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (n <= 1) return {};
    std::wstring name(n, L'\0');
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), n);
    name.resize(n - 1);
    return name;
}

}  // namespace

std::optional<std::string> check_microsoft_signature(const std::filesystem::path& file) {
    const std::wstring path = file.native();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    std::optional<std::string> refusal;
    if (status != ERROR_SUCCESS) {
        refusal = fill("the signature does not hold ({})", {hresult_text(status)});
    } else if (signer_name(trust.hWVTStateData) != MICROSOFT) {
        refusal = "the file is not signed by Microsoft";
    }
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return refusal;
}

}  // namespace vintrela::platform
