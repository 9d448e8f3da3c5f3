// The WebView2 bootstrap with a stand-in curl first on PATH and scripted message-box answers;
// nothing here touches the network.
#include "main/webview2_bootstrap.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>

#include "build_config.h"
#include "install/system_checks.h"
#include "platform/registry.h"
#include "support/run.h"
#include "support/stand_in.h"
#include "support/stderr_capture.h"
#include "support/case_name.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// Records its arguments, then acts as $CURL_MODE says on the file after "-o".
constexpr char kCurl[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$BOOT_DIR/curl-args\"\n"
    "case \"$CURL_MODE\" in\n"
    "  fail) printf 'partial' > \"$5\"; exit 22 ;;\n"
    "  garbage) printf 'not a program' > \"$5\"; exit 0 ;;\n"
    "  unsigned) { cat \"$BOOT_DIR/bootstrapper\"; echo '# changed'; } > \"$5\"; exit 0 ;;\n"
    "  *) cp \"$BOOT_DIR/bootstrapper\" \"$5\"; exit 0 ;;\n"
    "esac\n";

// The downloaded program: records its arguments, puts the runtime back when told, and ends
// with $BOOT_EXIT.
constexpr char kBootstrapper[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$BOOT_DIR/boot-args\"\n"
    "[ -n \"$BOOT_RESTORE\" ] && cp \"$BOOT_RESTORE\" \"$VINTRELA_MACHINE/registry/store.json\"\n"
    "exit \"${BOOT_EXIT:-0}\"\n";

constexpr char kQuestionRu[] =
    "Vintrela: Для окна установки нужен компонент Microsoft Edge WebView2 (он же нужен самой "
    "Vintrela). Скачать и установить его с сайта Microsoft?\n";
constexpr char kQuestionEn[] =
    "Vintrela: The installer window (and Vintrela itself) needs Microsoft Edge WebView2. Download "
    "and install it from Microsoft?\n";
constexpr char kDownloadFailed[] = "Vintrela: Не удалось скачать WebView2 — нет интернета?\n";
constexpr char kStillMissing[] = "Vintrela: WebView2 не установился\n";

enum class Curl { none, fail, garbage, unsigned_program, ok };
// The stand-in machine's record of a file signed by Microsoft: its SHA-256 in hex.
std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

enum class Left { nothing, partial, garbage };

struct Row {
    const char* what;
    const char* lang;
    const char* answer;
    Curl curl;
    const char* boot_exit;
    bool restores_runtime;
    bool go_on;
    std::string boxes;  // what standard error shows, box by box
    Left left;          // the downloaded file afterwards
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

class Bootstrap : public ::testing::TestWithParam<Row> {
protected:
    test::StandIn machine;
    fs::path dir;
    fs::path download() const { return machine.temp() / "MicrosoftEdgeWebview2Setup.exe"; }

    void SetUp() override {
        dir = machine.root() / "boot";
        machine.set_env("BOOT_DIR", dir.string());
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "BOOT_EXIT", "BOOT_RESTORE", "CURL_MODE"}) {
            machine.set_env(v, std::nullopt);
        }
        test::write_text(dir / "bin" / "curl", kCurl);
        fs::permissions(dir / "bin" / "curl", fs::perms::owner_all);
        // Not executable: the bootstrap has to make the download runnable itself.
        test::write_text(dir / "bootstrapper", kBootstrapper);
        // Signed: the bootstrapper, and the file that is no program (so that its failed start is
        // what the row sees). Anything else curl brings is unsigned.
        test::write_text(machine.root() / "trust" / "microsoft-signed.txt",
                         sha256_hex(kBootstrapper) + "\n" + sha256_hex("not a program") + "\n");
        machine.set_env("PATH", (dir / "bin").string() + ":/usr/bin:/bin");

        ASSERT_TRUE(webview2_runtime_present());  // a fresh store has it; keep that store
        fs::copy_file(machine.root() / "registry" / "store.json", dir / "with-runtime.json");
        auto removed = platform::reg_delete_tree(
            platform::Hive::local_machine,
            "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + std::string(WEBVIEW2_RUNTIME_GUID),
            platform::RegView::default_view);
        ASSERT_FALSE(removed);
        ASSERT_FALSE(webview2_runtime_present());
    }

    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> out;
        std::istringstream in(test::read_text(p));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_P(Bootstrap, FollowsTheTable) {
    const Row& r = GetParam();
    machine.set_env("LANG", r.lang);
    machine.set_env("VINTRELA_MSGBOX_ANSWER", r.answer);
    if (r.curl == Curl::none) machine.set_env("PATH", (dir / "empty").string());
    if (r.curl == Curl::fail) machine.set_env("CURL_MODE", "fail");
    if (r.curl == Curl::garbage) machine.set_env("CURL_MODE", "garbage");
    if (r.curl == Curl::unsigned_program) machine.set_env("CURL_MODE", "unsigned");
    machine.set_env("BOOT_EXIT", r.boot_exit);
    if (r.restores_runtime) machine.set_env("BOOT_RESTORE", (dir / "with-runtime.json").string());

    test::StderrCapture err(machine.temp() / "stderr.txt");
    EXPECT_EQ(ensure_webview2(), r.go_on);
    EXPECT_EQ(err.text(), r.boxes);

    switch (r.left) {
        case Left::nothing: EXPECT_FALSE(fs::exists(download())); break;
        case Left::partial: EXPECT_EQ(test::read_text(download()), "partial"); break;
        case Left::garbage: EXPECT_EQ(test::read_text(download()), "not a program"); break;
    }
    const bool asked_curl = std::string_view(r.answer) == "yes" && r.curl != Curl::none;
    if (asked_curl) {
        EXPECT_EQ(lines(dir / "curl-args"),
                  (std::vector<std::string>{"-L", "-s", "-f", "-o", download().string(),
                                            WEBVIEW2_BOOTSTRAPPER_URL}));
    } else {
        EXPECT_FALSE(fs::exists(dir / "curl-args"));
    }
    if (asked_curl && r.curl == Curl::ok) {
        EXPECT_EQ(lines(dir / "boot-args"), (std::vector<std::string>{"/silent", "/install"}));
    } else {
        EXPECT_FALSE(fs::exists(dir / "boot-args"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Bootstrap,
    ::testing::Values(
        Row{"declined", "ru_RU.UTF-8", "no", Curl::ok, "0", false, false, kQuestionRu, Left::nothing},
        Row{"declined, English", "en_GB.UTF-8", "no", Curl::ok, "0", false, false, kQuestionEn,
            Left::nothing},
        Row{"curl cannot start", "en_US.UTF-8", "yes", Curl::none, "0", false, false,
            std::string(kQuestionEn) + kDownloadFailed, Left::nothing},
        Row{"curl fails", "de_DE.UTF-8", "yes", Curl::fail, "0", false, false,
            std::string(kQuestionEn) + kDownloadFailed, Left::partial},
        Row{"the bootstrapper cannot start", "ru_RU.UTF-8", "yes", Curl::garbage, "0", false, false,
            std::string(kQuestionRu) + "Vintrela: Exec format error (os error 8)\n", Left::garbage},
        Row{"the download is not signed by Microsoft", "en_US.UTF-8", "yes", Curl::unsigned_program,
            "0", true, false, std::string(kQuestionEn) + kStillMissing, Left::nothing},
        Row{"the bootstrapper fails", "ru_RU.UTF-8", "yes", Curl::ok, "1", true, false,
            std::string(kQuestionRu) + kStillMissing, Left::nothing},
        Row{"the runtime is still missing", "en_US.UTF-8", "yes", Curl::ok, "0", false, false,
            std::string(kQuestionEn) + kStillMissing, Left::nothing},
        Row{"installed", "ru_RU.UTF-8", "yes", Curl::ok, "0", true, true, kQuestionRu,
            Left::nothing}),
    test::NameByWhat{});

TEST(BootstrapPresent, ARuntimeThatIsThereAsksNothing) {
    test::StandIn machine;
    machine.set_env("PATH", (machine.root() / "empty").string());
    machine.set_env("VINTRELA_MSGBOX_ANSWER", "yes");
    test::StderrCapture err(machine.temp() / "stderr.txt");
    EXPECT_TRUE(ensure_webview2());
    EXPECT_EQ(err.text(), "");
}

TEST(BootstrapUrl, IsTheVendorsSecureLink) {
    EXPECT_TRUE(std::string_view(WEBVIEW2_BOOTSTRAPPER_URL).starts_with("https://"));
}

// The entry: a silent run never asks; a declined question ends the windowed run with 0.
TEST(BootstrapEntry, OnlyTheWindowedRunAsksAndADeclineEndsIt) {
    test::StandIn machine;
    machine.set_env("LANG", "en_US.UTF-8");
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) machine.set_env(v, std::nullopt);
    machine.set_env("VINTRELA_MSGBOX_ANSWER", "no");
    ASSERT_FALSE(platform::reg_delete_tree(
        platform::Hive::local_machine,
        "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + std::string(WEBVIEW2_RUNTIME_GUID),
        platform::RegView::default_view));
    const fs::path setup = VINTRELA_SETUP_EXE;

    auto windowed = test::run_program(setup, {});
    EXPECT_EQ(windowed.exit_code, 0);
    EXPECT_NE(windowed.err.find("needs Microsoft Edge WebView2"), std::string::npos) << windowed.err;
    EXPECT_EQ(windowed.err.find("not built yet"), std::string::npos) << windowed.err;

    auto silent = test::run_program(setup, {"/S"});
    EXPECT_EQ(silent.exit_code, 0);
    EXPECT_EQ(silent.err.find("WebView2"), std::string::npos) << silent.err;
    EXPECT_TRUE(fs::exists(machine.root() / "Program Files" / "Vintrela" / "Vintrela.exe"));
}

}  // namespace
}  // namespace vintrela
