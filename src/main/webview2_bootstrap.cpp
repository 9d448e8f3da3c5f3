#include "main/webview2_bootstrap.h"

#include <string>

#include "build_config.h"
#include "install/system_checks.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/signature.h"

namespace vintrela {

namespace {

constexpr const char* QUESTION_RU =
    "Для окна установки нужен компонент Microsoft Edge WebView2 (он же нужен самой Vintrela). "
    "Скачать и установить его с сайта Microsoft?";
constexpr const char* QUESTION_EN =
    "The installer window (and Vintrela itself) needs Microsoft Edge WebView2. Download and "
    "install it from Microsoft?";
constexpr const char* DOWNLOAD_FAILED = "Не удалось скачать WebView2 — нет интернета?";
constexpr const char* STILL_MISSING = "WebView2 не установился";
constexpr const char* BOOTSTRAPPER_NAME = "MicrosoftEdgeWebview2Setup.exe";

// The error boxes say the same in every interface language.
bool fail(std::string_view text) {
    message_box(text, text, false);
    return false;
}

}  // namespace

bool ensure_webview2() {
    if (webview2_runtime_present()) return true;
    if (!message_box(QUESTION_RU, QUESTION_EN, true)) return false;

    const auto file = platform::temp_dir() / BOOTSTRAPPER_NAME;
    // Follow redirects, no progress output, an error status fails, the body into the file.
    const auto downloaded =
        platform::run_and_wait("curl.exe", {"-L", "-s", "-f", "-o", platform::path_to_utf8(file), WEBVIEW2_BOOTSTRAPPER_URL},
                               platform::CREATE_NO_WINDOW_FLAG);
    if (!downloaded || *downloaded != 0) return fail(DOWNLOAD_FAILED);  // what curl wrote stays

    // A program from the network runs only with Microsoft's valid signature, and the file is
    // held from the check until it has run, so that the file checked is the file run.
    (void)platform::make_runnable(file);
    auto held = platform::hold_file(file);
    if (!held || platform::check_microsoft_signature(file)) {
        if (held) held->reset();
        (void)platform::remove_file(file);
        return fail(STILL_MISSING);
    }
    const auto installed = platform::run_and_wait(file, {"/silent", "/install"}, 0);
    held->reset();
    if (!installed) return fail(installed.error().text);  // the file stays
    (void)platform::remove_file(file);
    if (*installed != 0 || !webview2_runtime_present()) return fail(STILL_MISSING);
    return true;
}

}  // namespace vintrela
