// The private download folder and the held program file: what is checked is what runs, and
// nothing planted is followed, waited on or run.
#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/process.h"
#include "platform/signature.h"
#include "support/case_name.h"
#include "support/run.h"
#include "support/stand_in.h"

namespace vintrela::platform {
namespace {
namespace fs = std::filesystem;

// A program that records its arguments in "$OUT/NAME-ran".
std::string recorder(const std::string& name) {
    // printf '%s\n' writes each argument on its own line, so the file lists the arguments in
    // order. OUT comes from the fixture's SetUp.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OUT/" + name + "-ran\"\n";
}

// Gives each test a download folder under the machine root, with OUT pointing at it so that
// recorder scripts write their "-ran" files there.
class HeldProgram : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path dir = machine.root() / "download";

    void SetUp() override {
        fs::create_directories(dir);
        machine.set_env("OUT", dir.string());
    }

    // `text` at `p`, put there by rename as another program would, not written in place.
    void put(const fs::path& p, const std::string& text) {
        // The dotted temporary name lies in the same folder, so rename replaces p in one step and
        // p then names a different file. A descriptor already held on the old file keeps the old
        // bytes.
        const fs::path next = p.parent_path() / ("." + p.filename().string() + ".next");
        test::write_text(next, text);
        fs::rename(next, p);
    }
};

TEST(PrivateFolder, IsMadeNewForUsAloneAndGoesWithEverythingInIt) {
    test::TempFolder parent;
    auto first = PrivateFolder::create(parent.path(), "Stem-");
    // Two calls with the same stem must give two distinct folders.
    auto second = PrivateFolder::create(parent.path(), "Stem-");
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_NE(first->path(), second->path());
    for (const auto* folder : {&*first, &*second}) {
        EXPECT_EQ(folder->path().parent_path(), parent.path());
        EXPECT_TRUE(folder->path().filename().string().starts_with("Stem-")) << folder->path();
        struct stat st {};
        // lstat, so that a link to a folder would not pass as a folder. The mode must be exactly
        // 0700 and the owner the effective user.
        ASSERT_EQ(::lstat(folder->path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    const fs::path inside = first->path();
    test::write_text(inside / "sub" / "file.exe", "x");
    {
        // Moved, the folder belongs to its new owner only.
        PrivateFolder moved = std::move(*first);
        // Overwriting first destroys the moved-from object here, and the folder must survive that.
        // It goes only when moved leaves scope, together with the nested file.
        first = std::unexpected(IoError{});
        EXPECT_TRUE(fs::exists(inside / "sub" / "file.exe"));
    }
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(second->path()));
}

TEST(PrivateFolder, AMissingParentIsAnError) {
    test::TempFolder parent;
    const auto folder = PrivateFolder::create(parent.path() / "missing", "Stem-");
    ASSERT_FALSE(folder);
    // A missing parent fails with not_found set rather than creating the parent.
    EXPECT_TRUE(folder.error().not_found);
}

struct Refusal {
    const char* what;
    int code;  // hold_program's error code
};

// Lets gtest print a case by its text in failure messages.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.what;
}

class HoldRefuses : public HeldProgram, public ::testing::WithParamInterface<Refusal> {};

// Each case places one thing at p, and "nothing" places nothing. The link points at a file of ours
// with recorder text, yet must still be refused with ELOOP rather than followed.
TEST_P(HoldRefuses, WhatIsNoPlainFileOfOurs) {
    const std::string what = GetParam().what;
    const fs::path p = dir / "MicrosoftEdgeWebview2Setup.exe";
    const fs::path target = machine.root() / "elsewhere.exe";
    test::write_text(target, recorder("target"));
    if (what == "a link to a file of ours") fs::create_symlink(target, p);
    if (what == "a FIFO") {
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    if (what == "a folder") fs::create_directory(p);
    if (what == "another user's file") {
        test::write_text(p, recorder("foreign"));
        // Changing the owner to another uid needs root, so the case is skipped without it.
        if (::chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    }
    // In a child: opening a FIFO for reading could wait for a writer for ever.
    const auto code = test::run_in_child(
        [&] {
            const auto held = hold_program(p);
            return held ? 0 : held.error().code;
        },
        60);
    // No result means the child did not finish, for example because it waited on the FIFO.
    ASSERT_TRUE(code) << "holding " << what << " did not end";
    EXPECT_EQ(*code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldRefuses,
                         ::testing::Values(Refusal{"a link to a file of ours", ELOOP},
                                           Refusal{"a FIFO", EINVAL}, Refusal{"a folder", EISDIR},
                                           Refusal{"another user's file", EPERM},
                                           Refusal{"nothing", ENOENT}),
                         test::NameByWhat{});

TEST_F(HeldProgram, RunsTheHeldBytesWhateverComesToStandAtItsPath) {
    const fs::path p = dir / "program.exe";
    // Written without the execute bit, held, then replaced at p.
    test::write_text(p, recorder("held"));  // not runnable yet
    auto held = hold_program(p);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ(held->path(), p);
    put(p, recorder("other"));
    // The execute bit lands on the replacement now at p. The held file becomes runnable only
    // through make_runnable.
    fs::permissions(p, fs::perms::owner_all);
    ASSERT_EQ(make_runnable(*held), std::nullopt);

    EXPECT_EQ(run_and_wait(*held, {"/silent", "/install"}, 0), 0);
    EXPECT_EQ(test::read_text(dir / "held-ran"), "/silent\n/install\n");
    // Only the held bytes ran; the replacement at the same path did not.
    EXPECT_FALSE(fs::exists(dir / "other-ran"));

    // After unlinking, the held file still runs from what was held.
    fs::remove(p);  // gone from its folder, it still runs as it was held
    fs::remove(dir / "held-ran");
    EXPECT_EQ(run_and_wait(*held, {"again"}, 0), 0);
    EXPECT_EQ(test::read_text(dir / "held-ran"), "again\n");
}

TEST_F(HeldProgram, GetsItsExitCodeAndNoOtherDescriptorOfOurs) {
    const fs::path p = dir / "program.exe";
    // The script lists its own descriptors to a file and exits with 3, which run_and_wait must
    // return.
    test::write_text(p, "#!/bin/sh\nls -l /proc/$$/fd/ > \"$OUT/fds\"\nexit 3\n");
    auto held = hold_program(p);
    ASSERT_TRUE(held) << held.error().text;
    ASSERT_EQ(make_runnable(*held), std::nullopt);
    // Opened without O_CLOEXEC, so only run_and_wait can keep it from the child.
    const int ours = ::open((dir / "ours-only").c_str(), O_WRONLY | O_CREAT, 0600);  // inheritable
    ASSERT_GE(ours, 0);
    const auto code = run_and_wait(*held, {}, 0);
    ::close(ours);
    EXPECT_EQ(code, 3);
    const std::string fds = test::read_text(dir / "fds");
    // The shell keeps the script open, so the script's path appears in the listing.
    EXPECT_NE(fds.find(p.string()), std::string::npos) << fds;  // the script itself
    EXPECT_EQ(fds.find("ours-only"), std::string::npos) << fds;
}

TEST_F(HeldProgram, SaysWhyItCouldNotStart) {
    const fs::path plain = dir / "plain.exe";
    test::write_text(plain, "not a program");
    const fs::path closed = dir / "not-runnable.exe";
    test::write_text(closed, recorder("closed"));
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);
    auto held_plain = hold_program(plain);
    auto held_closed = hold_program(closed);
    ASSERT_TRUE(held_plain && held_closed);
    ASSERT_EQ(make_runnable(*held_plain), std::nullopt);
    // Runnable but not a program gives ENOEXEC with the system's text. The file never made
    // runnable gives EACCES and its recorder never runs.
    const auto not_a_program = run_and_wait(*held_plain, {}, 0);
    ASSERT_FALSE(not_a_program);
    EXPECT_EQ(not_a_program.error().code, ENOEXEC);
    EXPECT_EQ(not_a_program.error().text, os_error_text(ENOEXEC));
    const auto not_runnable = run_and_wait(*held_closed, {}, 0);
    ASSERT_FALSE(not_runnable);
    EXPECT_EQ(not_runnable.error().code, EACCES);
    EXPECT_FALSE(fs::exists(dir / "closed-ran"));
}

// Lowercase hex of the SHA-256 digest, high nibble first, two characters per byte: 32 bytes give
// 64 characters, and byte 0xa5 gives "a5".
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

TEST_F(HeldProgram, TheSignatureIsCheckedOnTheHeldBytes) {
    const std::string signed_program = recorder("signed");
    // The trust list under the machine root holds the digest of the signed script's bytes. The
    // later replacement has different bytes and is not listed.
    test::write_text(machine.root() / "trust" / "microsoft-signed.txt",
                     sha256_hex(signed_program) + "\n");
    const fs::path p = dir / "program.exe";
    test::write_text(p, signed_program);
    auto held_signed = hold_program(p);
    ASSERT_TRUE(held_signed);
    // Replaced after holding, so held_signed keeps the listed bytes while p now holds others.
    put(p, recorder("unsigned"));
    auto held_unsigned = hold_program(p);
    ASSERT_TRUE(held_unsigned);

    EXPECT_EQ(check_microsoft_signature(*held_signed), std::nullopt);
    EXPECT_EQ(check_microsoft_signature(*held_unsigned), "the file is not signed by Microsoft");
    // Read from its start, wherever the descriptor stands.
    char first = 0;
    // Moves the held descriptor one byte forward; the check must still pass, so it reads from
    // offset 0 rather than from the current position.
    ASSERT_EQ(::read(static_cast<int>(held_signed->native()), &first, 1), 1);
    EXPECT_EQ(check_microsoft_signature(*held_signed), std::nullopt);
}

}  // namespace
}  // namespace vintrela::platform
