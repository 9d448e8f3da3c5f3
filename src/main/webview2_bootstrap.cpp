#include "main/webview2_bootstrap.h"

#include <expected>
#include <string>

#include "build_config.h"
#include "install/system_checks.h"
#include "main/message_box.h"
#include "platform/env.h"
#include "platform/path_text.h"
#include "platform/private_files.h"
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
constexpr const char* DOWNLOAD_FOLDER_STEM = "Vintrela-WebView2-";

// The error boxes say the same in every interface language.
bool fail(std::string_view text) {
    message_box(text, text, false);
    return false;
}

// Downloads the bootstrapper and runs it: succeeds when it ran and ended with 0, else the error
// is the text of the box to show. The download goes into a fresh folder of our own, so that nothing
// that another program has put at a name in the shared temporary folder is followed, written or
// run; the folder goes with everything in it on every road out of here.
std::expected<void, std::string> download_and_run() {
    auto folder = platform::PrivateFolder::create(platform::temp_dir(), DOWNLOAD_FOLDER_STEM);
    if (!folder) return std::unexpected(DOWNLOAD_FAILED);
    const auto file = folder->path() / BOOTSTRAPPER_NAME;
    // Follow redirects, no progress output, an error status fails, the body into the file.
    const auto downloaded = platform::run_and_wait(
        "curl.exe",
        {"-L", "-s", "-f", "-o", platform::path_to_utf8(file), WEBVIEW2_BOOTSTRAPPER_URL},
        platform::CREATE_NO_WINDOW_FLAG);
    if (!downloaded || *downloaded != 0) return std::unexpected(DOWNLOAD_FAILED);

    // A program from the network runs only with Microsoft's valid signature. It is opened once:
    // the check reads that held file and the start runs it, so the bytes checked are the bytes
    // that run.
    auto held = platform::hold_program(file);
    if (!held || !platform::check_microsoft_signature(*held) || !platform::make_runnable(*held))
        return std::unexpected(STILL_MISSING);
    const auto installed = platform::run_and_wait(*held, {"/silent", "/install"}, 0);
    if (!installed) return std::unexpected(installed.error().text);
    if (*installed != 0) return std::unexpected(STILL_MISSING);
    return {};
}

}  // namespace

bool ensure_webview2() {
    if (webview2_runtime_present()) return true;
    if (!message_box(QUESTION_RU, QUESTION_EN, true)) return false;
    if (const auto ran = download_and_run(); !ran) return fail(ran.error());
    if (!webview2_runtime_present()) return fail(STILL_MISSING);
    return true;
}

}  // namespace vintrela
