// The WebView2 bootstrap with a stand-in curl first on PATH and scripted message-box answers;
// nothing here touches the network.
#include "main/webview2_bootstrap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <future>
#include <set>

#include "base/product.h"
#include "build_config.h"
#include "install/system_checks.h"
#include "platform/registry.h"
#include "support/case_name.h"
#include "support/run.h"
#include "support/stand_in.h"
#include "support/stderr_capture.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// Records its arguments and what the folder of the file after "-o" is (mode, owner, type), then
// acts as $CURL_MODE says on that file.
constexpr char kCurl[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$BOOT_DIR/curl-args\"\n"
    "stat -c '%a %u %F' \"$(dirname \"$5\")\" > \"$BOOT_DIR/curl-folder\"\n"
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

struct Row {
    const char* what;
    const char* lang;
    const char* answer;
    Curl curl;
    const char* boot_exit;
    bool restores_runtime;
    bool go_on;
    std::string boxes;  // what standard error shows, box by box
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.what;
}

// A stand-in machine without the runtime, with a stand-in curl first on PATH that "downloads"
// a bootstrapper signed by Microsoft.
class BootstrapMachine : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path dir;
    // The name that the download once had in the shared temporary folder.
    fs::path fixed_name() const { return machine.temp() / "MicrosoftEdgeWebview2Setup.exe"; }
    fs::path trust_list() const { return machine.root() / "trust" / "microsoft-signed.txt"; }

    void SetUp() override {
        dir = machine.root() / "boot";
        machine.set_env("BOOT_DIR", dir.string());
        for (const char* v :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "BOOT_EXIT", "BOOT_RESTORE", "CURL_MODE"}) {
            machine.set_env(v, std::nullopt);
        }
        test::write_text(dir / "bin" / "curl", kCurl);
        fs::permissions(dir / "bin" / "curl", fs::perms::owner_all);
        // Not executable: the bootstrap has to make the download runnable itself.
        test::write_text(dir / "bootstrapper", kBootstrapper);
        // Signed: the bootstrapper, and the file that is no program (so that its failed start is
        // what the row sees). Anything else curl brings is unsigned.
        test::write_text(trust_list(), trusted());
        machine.set_env("PATH", (dir / "bin").string() + ":/usr/bin:/bin");

        ASSERT_TRUE(webview2_runtime_present());  // a fresh store has it; keep that store
        fs::copy_file(machine.root() / "registry" / "store.json", dir / "with-runtime.json");
        auto removed =
            platform::reg_delete_tree(platform::Hive::local_machine,
                                      "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" +
                                          std::string(WEBVIEW2_RUNTIME_GUID),
                                      platform::RegView::default_view);
        ASSERT_TRUE(removed) << removed.error().text;
        ASSERT_FALSE(webview2_runtime_present());
    }

    static std::string trusted() {
        return sha256_hex(kBootstrapper) + "\n" + sha256_hex("not a program") + "\n";
    }

    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> out;
        std::istringstream in(test::read_text(p));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

    // The file curl was told to write, as it recorded it.
    fs::path downloaded_to() const {
        const auto args = lines(dir / "curl-args");
        return args.size() > 4 ? fs::path(args[4]) : fs::path();
    }

    // What the temporary folder holds, by name.
    std::set<std::string> temp_entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(machine.temp()))
            names.insert(e.path().filename().string());
        return names;
    }

    // The download went into a folder of the program's own under the temporary folder, made
    // for it alone (mode 0700, ours, a real folder), under the bootstrapper's own name.
    void expect_private_download() const {
        const fs::path to = downloaded_to();
        EXPECT_EQ(to.filename(), "MicrosoftEdgeWebview2Setup.exe");
        EXPECT_EQ(to.parent_path().parent_path(), machine.temp()) << to;
        EXPECT_NE(to.parent_path(), machine.temp()) << to;
        EXPECT_EQ(test::read_text(dir / "curl-folder"),
                  "700 " + std::to_string(::geteuid()) + " directory\n");
    }
};

class Bootstrap : public BootstrapMachine, public ::testing::WithParamInterface<Row> {};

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

    // Whatever the road, the download and its folder are gone.
    EXPECT_EQ(temp_entries(), std::set<std::string>{"stderr.txt"});
    const bool asked_curl = std::string_view(r.answer) == "yes" && r.curl != Curl::none;
    if (asked_curl) {
        EXPECT_EQ(lines(dir / "curl-args"),
                  (std::vector<std::string>{"-L", "-s", "-f", "-o", downloaded_to().string(),
                                            WEBVIEW2_BOOTSTRAPPER_URL}));
        expect_private_download();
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
        Row{"declined", "ru_RU.UTF-8", "no", Curl::ok, "0", false, false, kQuestionRu},
        Row{"declined, English", "en_GB.UTF-8", "no", Curl::ok, "0", false, false, kQuestionEn},
        Row{"curl cannot start", "en_US.UTF-8", "yes", Curl::none, "0", false, false,
            std::string(kQuestionEn) + kDownloadFailed},
        Row{"curl fails", "de_DE.UTF-8", "yes", Curl::fail, "0", false, false,
            std::string(kQuestionEn) + kDownloadFailed},
        Row{"the bootstrapper cannot start", "ru_RU.UTF-8", "yes", Curl::garbage, "0", false, false,
            std::string(kQuestionRu) + "Vintrela: Exec format error (os error 8)\n"},
        Row{"the download is not signed by Microsoft", "en_US.UTF-8", "yes", Curl::unsigned_program,
            "0", true, false, std::string(kQuestionEn) + kStillMissing},
        Row{"the bootstrapper fails", "ru_RU.UTF-8", "yes", Curl::ok, "1", true, false,
            std::string(kQuestionRu) + kStillMissing},
        Row{"the runtime is still missing", "en_US.UTF-8", "yes", Curl::ok, "0", false, false,
            std::string(kQuestionEn) + kStillMissing},
        Row{"installed", "ru_RU.UTF-8", "yes", Curl::ok, "0", true, true, kQuestionRu}),
    test::NameByWhat{});

// Whatever another user has put at the download's old fixed name in the shared temporary
// folder: it is never followed, written or run, and nothing waits on it.
enum class Planted { link_to_outside, fifo, folder, foreign_file };

struct PlantRow {
    const char* what;
    Planted planted;
};

void PrintTo(const PlantRow& r, std::ostream* os) {
    *os << r.what;
}

// A program of someone else's: when it runs, it says so.
constexpr char kForeign[] = "#!/bin/sh\necho ran > \"$BOOT_DIR/planted-ran\"\n";

class BootstrapPlanted : public BootstrapMachine, public ::testing::WithParamInterface<PlantRow> {
  protected:
    fs::path outside() const { return machine.root() / "outside" / "root-only"; }

    void plant(Planted what) {
        switch (what) {
            case Planted::link_to_outside:
                test::write_text(outside(), "secret");
                fs::permissions(outside(), fs::perms::owner_read | fs::perms::owner_write);
                fs::create_symlink(outside(), fixed_name());
                break;
            case Planted::fifo:
                ASSERT_EQ(::mkfifo(fixed_name().c_str(), 0666), 0);
                break;
            case Planted::folder:
                fs::create_directory(fixed_name());
                break;
            case Planted::foreign_file:
                test::write_text(fixed_name(), kForeign);
                fs::permissions(fixed_name(), fs::perms::all);
                if (::chown(fixed_name().c_str(), 65534, 65534) != 0)
                    GTEST_SKIP() << "only root can give a file to another user";
                break;
        }
    }

    void expect_untouched(Planted what) const {
        if (what == Planted::link_to_outside) {
            EXPECT_EQ(test::read_text(outside()), "secret");
            EXPECT_EQ(fs::status(outside()).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(fixed_name().c_str(), &st), 0);
        switch (what) {
            case Planted::link_to_outside:
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                EXPECT_EQ(fs::read_symlink(fixed_name()), outside());
                break;
            case Planted::fifo:
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                break;
            case Planted::folder:
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_TRUE(fs::is_empty(fixed_name()));
                break;
            case Planted::foreign_file:
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_uid, 65534u);
                EXPECT_EQ(st.st_mode & 07777, 0777u);
                EXPECT_EQ(test::read_text(fixed_name()), kForeign);
                break;
        }
    }
};

TEST_P(BootstrapPlanted, TheOldFixedNameIsNeitherFollowedNorWrittenNorRun) {
    const PlantRow& r = GetParam();
    plant(r.planted);
    if (IsSkipped()) return;
    machine.set_env("LANG", "en_US.UTF-8");
    machine.set_env("VINTRELA_MSGBOX_ANSWER", "yes");
    machine.set_env("BOOT_RESTORE", (dir / "with-runtime.json").string());

    test::StderrCapture err(machine.temp() / "stderr.txt");
    // In a child of its own: a download that meets a FIFO would wait for a reader for ever.
    const auto code = test::run_in_child([] { return ensure_webview2() ? 0 : 1; }, 60);
    ASSERT_TRUE(code) << "the bootstrap did not end";
    EXPECT_EQ(*code, 0) << err.text();

    expect_untouched(r.planted);
    EXPECT_FALSE(fs::exists(dir / "planted-ran"));
    EXPECT_NE(downloaded_to(), fixed_name());
    expect_private_download();
    EXPECT_EQ(lines(dir / "boot-args"), (std::vector<std::string>{"/silent", "/install"}));
    EXPECT_EQ(temp_entries(),
              (std::set<std::string>{"MicrosoftEdgeWebview2Setup.exe", "stderr.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BootstrapPlanted,
    ::testing::Values(PlantRow{"a link to a root-only file", Planted::link_to_outside},
                      PlantRow{"a FIFO", Planted::fifo}, PlantRow{"a folder", Planted::folder},
                      PlantRow{"another user's program", Planted::foreign_file}),
    test::NameByWhat{});

// Another program puts its own file in the download's place while the signature check reads
// the download: the bytes that were checked are the ones that run, not what came later.
TEST_F(BootstrapMachine, TheBytesCheckedAreTheBytesThatRun) {
    // The check reads the trust list; as a FIFO it waits there until this test has written it.
    fs::remove(trust_list());
    ASSERT_EQ(::mkfifo(trust_list().c_str(), 0600), 0);
    machine.set_env("LANG", "en_US.UTF-8");
    machine.set_env("VINTRELA_MSGBOX_ANSWER", "yes");
    machine.set_env("BOOT_RESTORE", (dir / "with-runtime.json").string());
    test::StderrCapture err(machine.temp() / "stderr.txt");

    auto result = std::async(std::launch::async, [] { return ensure_webview2(); });
    int writer = -1;
    // A FIFO opens for writing without waiting only once its reader is there.
    while (writer < 0 &&
           result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        writer = ::open(trust_list().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the signature check never read the trust list";

    const fs::path download = downloaded_to();
    const fs::path swap = download.parent_path() / "swap";
    test::write_text(swap, "#!/bin/sh\necho ran > \"$BOOT_DIR/swapped-ran\"\n");
    fs::permissions(swap, fs::perms::owner_all);
    fs::rename(swap, download);
    const std::string list = trusted();
    EXPECT_EQ(::write(writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(writer);

    EXPECT_TRUE(result.get()) << err.text();
    EXPECT_FALSE(fs::exists(dir / "swapped-ran"));
    EXPECT_EQ(lines(dir / "boot-args"), (std::vector<std::string>{"/silent", "/install"}));
    EXPECT_EQ(temp_entries(), std::set<std::string>{"stderr.txt"});
}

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
    ASSERT_TRUE(
        platform::reg_delete_tree(platform::Hive::local_machine,
                                  "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" +
                                      std::string(WEBVIEW2_RUNTIME_GUID),
                                  platform::RegView::default_view));
    const fs::path setup = VINTRELA_SETUP_EXE;

    auto windowed = test::run_program(setup, {});
    EXPECT_EQ(windowed.exit_code, 0);
    EXPECT_NE(windowed.err.find("needs Microsoft Edge WebView2"), std::string::npos)
        << windowed.err;
    EXPECT_EQ(windowed.err.find("not built yet"), std::string::npos) << windowed.err;

    auto silent = test::run_program(setup, {"/S"});
    EXPECT_EQ(silent.exit_code, 0);
    EXPECT_EQ(silent.err.find("WebView2"), std::string::npos) << silent.err;
    EXPECT_TRUE(fs::exists(machine.root() / "Program Files" / "Vintrela" / "Vintrela.exe"));
}

}  // namespace
}  // namespace vintrela
