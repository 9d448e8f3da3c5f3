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

// wintrust.dll and crypt32.dll are not among the libraries Windows always takes from the system
// folder; imported by name, they would be searched for beside the exe first (the hand-off copy
// runs from the temporary folder). So they are loaded from the system folder by hand.
struct TrustCalls {
    decltype(&WinVerifyTrust) verify = nullptr;
    decltype(&WTHelperProvDataFromStateData) provider_data = nullptr;
    decltype(&WTHelperGetProvSignerFromChain) signer = nullptr;
    decltype(&CertGetNameStringW) name = nullptr;
    decltype(&CertVerifyCertificateChainPolicy) chain_policy = nullptr;
};

template <typename F>
bool find(HMODULE module, const char* name, F& out) {
    out = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                 : nullptr;
    return out != nullptr;
}

std::optional<TrustCalls> trust_calls() {
    HMODULE wintrust = LoadLibraryExW(L"wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    TrustCalls calls;
    // The libraries stay loaded for the rest of the process.
    if (find(wintrust, "WinVerifyTrust", calls.verify) &&
        find(wintrust, "WTHelperProvDataFromStateData", calls.provider_data) &&
        find(wintrust, "WTHelperGetProvSignerFromChain", calls.signer) &&
        find(crypt32, "CertGetNameStringW", calls.name) &&
        find(crypt32, "CertVerifyCertificateChainPolicy", calls.chain_policy))
        return calls;
    return std::nullopt;
}

std::string hresult_text(LONG status) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "0x";
    const auto value = static_cast<unsigned long>(status);
    for (int shift = 28; shift >= 0; shift -= 4) text += hex[(value >> shift) & 0xf];
    return text;
}

// The first signer of a verified state, with the chain its certificate was verified through.
const CRYPT_PROVIDER_SGNR* first_signer(const TrustCalls& calls, HANDLE state) {
    CRYPT_PROVIDER_DATA* data = calls.provider_data(state);
    if (!data) return nullptr;
    const CRYPT_PROVIDER_SGNR* signer = calls.signer(data, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain ||
        !signer->pasCertChain[0].pCert)
        return nullptr;
    return signer;
}

// The simple display name of the signer's certificate.
std::wstring signer_name(const TrustCalls& calls, const CRYPT_PROVIDER_SGNR& signer) {
    PCCERT_CONTEXT cert = signer.pasCertChain[0].pCert;
    const DWORD n = calls.name(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (n <= 1) return {};
    std::wstring name(n, L'\0');
    calls.name(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), n);
    name.resize(n - 1);
    return name;
}

// True when the signer's chain ends in one of Microsoft's own roots: a product root, or the
// application root ("Microsoft Root Certificate Authority 2011") under which Microsoft signs
// what it ships outside Windows. A name alone can be had from any certificate authority.
bool ends_in_microsoft_root(const TrustCalls& calls, const CRYPT_PROVIDER_SGNR& signer) {
    if (!signer.pChainContext) return false;
    for (const DWORD flags :
         {DWORD{0}, DWORD{MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG}}) {
        CERT_CHAIN_POLICY_PARA para{};
        para.cbSize = sizeof para;
        para.dwFlags = flags;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (calls.chain_policy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, signer.pChainContext, &para,
                               &status) &&
            status.dwError == ERROR_SUCCESS)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> check_microsoft_signature(const HeldFile& file) {
    const auto calls = trust_calls();
    if (!calls) return "the system's signature check is not available";
    const std::wstring path = file.path().native();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();
    // The trust provider reads the held file itself, the one that is then started.
    file_info.hFile = reinterpret_cast<HANDLE>(file.native());

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    // The state is kept so that the signer and its chain can be read; it is closed below.
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = calls->verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    std::optional<std::string> refusal;
    const CRYPT_PROVIDER_SGNR* signer =
        status == ERROR_SUCCESS ? first_signer(*calls, trust.hWVTStateData) : nullptr;
    if (status != ERROR_SUCCESS) {
        refusal = fill("the signature does not hold ({})", {hresult_text(status)});
    } else if (!signer || signer_name(*calls, *signer) != MICROSOFT) {
        refusal = "the file is not signed by Microsoft";
    } else if (!ends_in_microsoft_root(*calls, *signer)) {
        refusal = "the signature does not lead to a Microsoft root";
    }
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    calls->verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return refusal;
}

}  // namespace vintrela::platform
