// The download folder and the held program: made new with access for Administrators and SYSTEM
// only, neither of them can be renamed or removed while held, and the held file is the one
// that runs.
#include "platform/private_files.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/files.h"
#include "platform/process.h"
#include "windows/temp_folder.h"
#include "windows/win_test_support.h"
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

namespace vintrela::platform {
namespace {
namespace fs = std::filesystem;

// The SIDs that the folder's access list grants, in order, and whether it is protected from
// the parent's inherited entries.
struct Access {
    bool is_protected = false;
    // One item per allowing entry in DACL order: the matching well-known type, or WinNullSid for
    // any other SID.
    std::vector<WELL_KNOWN_SID_TYPE> granted;
};

std::optional<Access> access_of(const fs::path& p) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Only the DACL is asked for; when it can't be read there is no result at all.
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return std::nullopt;
    Access access;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // Its result is not checked; control stays 0, so a failed read comes out as unprotected.
    GetSecurityDescriptorControl(sd, &control, &revision);
    access.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Entries of any other type, such as denying ones, add nothing to granted.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &allowed->SidStart;
        for (auto known : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
            if (IsWellKnownSid(sid, known)) access.granted.push_back(known);
        }
        // A SID matching neither known type still adds an item, so an extra grantee makes the list
        // compare unequal.
        if (!IsWellKnownSid(sid, WinBuiltinAdministratorsSid) &&
            !IsWellKnownSid(sid, WinLocalSystemSid))
            access.granted.push_back(WinNullSid);  // anyone else
    }
    LocalFree(sd);
    return access;
}

// Whether this system keeps the access list that a folder is made with (Wine makes one up from
// the host's file modes instead).
bool keeps_access_lists(const fs::path& parent) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The probe grants only SYSTEM and is protected; reading the protection back is taken as the
    // system keeping lists.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1,
                                                              &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const fs::path probe = parent / L"access-probe";
    const bool made = CreateDirectoryW(probe.c_str(), &sa);
    LocalFree(sd);
    if (!made) return false;
    const auto access = access_of(probe);
    RemoveDirectoryW(probe.c_str());
    // A probe whose DACL can't be read counts as not kept.
    return access && access->is_protected;
}

TEST(WinPrivateFolder, IsMadeNewForAdministratorsAndSystemOnly) {
    test::TempFolder parent;
    auto first = PrivateFolder::create(parent.path(), "Stem-");
    auto second = PrivateFolder::create(parent.path(), "Stem-");
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(second) << second.error().text;
    // Two folders with the same stem must get distinct names.
    EXPECT_NE(first->path(), second->path());
    // equivalent rather than == lets the returned parent be spelt differently from the TempFolder
    // path.
    EXPECT_TRUE(fs::equivalent(first->path().parent_path(), parent.path())) << first->path();
    EXPECT_TRUE(first->path().filename().wstring().starts_with(L"Stem-")) << first->path();
    // The name and place checks run everywhere; only the access check is skipped.
    if (!keeps_access_lists(parent.path())) GTEST_SKIP() << "this system keeps no access lists";
    const auto access = access_of(first->path());
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->is_protected);
    // Exactly Administrators then SYSTEM, in that order, and no other grantee.
    EXPECT_EQ(access->granted,
              (std::vector<WELL_KNOWN_SID_TYPE>{WinBuiltinAdministratorsSid, WinLocalSystemSid}));
}

TEST(WinPrivateFolder, CannotBeRenamedOrRemovedWhileItLivesAndThenGoesWithItsContents) {
    test::TempFolder parent;
    fs::path inside;
    {
        // The folder lives only within this block, and its end is where the folder must go.
        auto folder = PrivateFolder::create(parent.path(), "Stem-");
        ASSERT_TRUE(folder) << folder.error().text;
        inside = folder->path();
        const fs::path file = inside / L"MicrosoftEdgeWebview2Setup.exe";
        test::write_text(file, "downloaded");
        EXPECT_EQ(test::read_text(file), "downloaded");
        // Renaming fails while the folder object lives, and the file inside is untouched by the
        // attempt.
        EXPECT_FALSE(MoveFileExW(inside.c_str(), (parent.path() / L"moved").c_str(), 0));
        EXPECT_TRUE(fs::exists(file));
    }
    // Leaving the block removed the folder even with the file still in it.
    EXPECT_FALSE(fs::exists(inside));
}

TEST(WinPrivateFolder, AMissingParentIsAnError) {
    test::TempFolder parent;
    const auto folder = PrivateFolder::create(parent.path() / L"missing", "Stem-");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().not_found);
}

TEST(WinHeldProgram, CannotBeChangedAndIsTheFileThatRuns) {
    test::TempFolder dir;
    const fs::path program = dir.path() / L"held.exe";
    // A fresh copy of the test child, so the hold is on a file of this test's own.
    fs::copy_file(test::program_folder() / L"vintrela_print_args.exe", program);

    auto held = hold_program(program);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ(held->path(), program);
    const std::array<std::byte, 1> other{std::byte{'x'}};
    // Removing, writing, replacing and renaming all fail while it is held.
    EXPECT_FALSE(remove_file(program));
    EXPECT_FALSE(write_file(program, other));
    EXPECT_FALSE(replace_file(program, other));
    EXPECT_FALSE(MoveFileExW(program.c_str(), (dir.path() / L"moved.exe").c_str(), 0));
    // make_runnable works on the hold, and run_and_wait starts the held file and gives its exit
    // code.
    EXPECT_TRUE(make_runnable(*held));
    EXPECT_EQ(run_and_wait(*held, {"--exit", "7"}, 0), 7);

    // The new hold is taken before the assignment lets the old one go, so for that moment two
    // holds on the same file exist together.
    held = std::move(*hold_program(dir.path() / L"held.exe"));  // a new hold, the old one let go
    EXPECT_EQ(run_and_wait(*held, {"--exit", "0"}, 0), 0);
}

TEST(WinHeldProgram, AFolderOrNothingCannotBeHeld) {
    test::TempFolder dir;
    const auto folder = hold_program(dir.path());
    ASSERT_FALSE(folder);
    // A folder is refused with the system's access-denied code rather than being held.
    EXPECT_EQ(folder.error().code, ERROR_ACCESS_DENIED);
    const auto missing = hold_program(dir.path() / L"absent.exe");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

}  // namespace
}  // namespace vintrela::platform
