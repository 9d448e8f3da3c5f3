// The hand-off copy in its private folder (private_files_test.cpp tests the folder): held from
// its first byte until released, yet runnable.
#include <gtest/gtest.h>

#include "platform/windows/wide.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "windows/win_test_support.h"

namespace vintrela::platform {
namespace {
namespace fs = std::filesystem;

// Gives a SID in its S-1-5-... text form, or "?" when there is none or the conversion fails.
std::wstring sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return L"?";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

// What the system reports of an entry's security: its owner, whether its DACL is protected
// from inheritance, and who the DACL lets in with which rights ("A" for an allowing entry).
struct Security {
    std::wstring owner;
    bool dacl_protected = false;
    // Each allowing entry as its SID text and access mask, in the DACL's order.
    std::vector<std::pair<std::wstring, ACCESS_MASK>> allowed;
    // The type number of each entry that is not an allowing one, so a test can demand there be
    // none.
    std::vector<std::wstring> other_entries;
};

// Reads owner and DACL in one call; on failure only owner is set, to "unreadable", and both lists
// stay empty.
Security security_of(const fs::path& p) {
    Security out;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        out.owner = L"unreadable";
        return out;
    }
    out.owner = sid_text(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision))
        out.dacl_protected = control & SE_DACL_PROTECTED;
    // A null DACL yields no entries at all here.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            out.allowed.emplace_back(sid_text(&allowed->SidStart), allowed->Mask);
        } else {
            out.other_entries.push_back(std::to_wstring(header->AceType));
        }
    }
    // Owner and DACL point into this descriptor, so everything is read from them before it is
    // freed.
    LocalFree(sd);
    return out;
}

// Whether this system keeps the security descriptor a folder is made with (Wine keeps only
// what its files' modes can hold).
bool keeps_security_descriptors(const fs::path& dir) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Builds a descriptor with Administrators as owner and a protected DACL granting full access
    // to Administrators and SYSTEM, the shape the copy is expected to get from its folder.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const fs::path probe = dir / L"probe";
    const bool made = CreateDirectoryW(probe.c_str(), &sa);
    LocalFree(sd);
    if (!made) return false;
    const Security got = security_of(probe);
    RemoveDirectoryW(probe.c_str());
    // Descriptors count as kept only when both the owner (S-1-5-32-544 is the Administrators SID)
    // and the protection survive.
    return got.owner == L"S-1-5-32-544" && got.dacl_protected;
}

// Vector equality compares order too, so Administrators must come before SYSTEM (S-1-5-18) in the
// DACL.
const std::vector<std::pair<std::wstring, ACCESS_MASK>> kAdministratorsAndSystem = {
    {L"S-1-5-32-544", FILE_ALL_ACCESS}, {L"S-1-5-18", FILE_ALL_ACCESS}};

TEST(WinPrivateCopy, HeldFromItsWriteUntilReleasedAndRunnable) {
    test::TempFolder dir;
    auto own = PrivateFolder::create(dir.path(), "Vintrela-uninstall-");
    ASSERT_TRUE(own) << own.error().text;
    const fs::path program = test::program_folder() / L"vintrela_print_args.exe";
    const fs::path copy = own->path() / L"Vintrela-uninstall-4242.exe";
    // The copy is made inside the private folder and stays held while this value holds it.
    auto held = copy_file_held(program, copy);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ(test::read_text(copy), test::read_text(program));
    // The access list is checked only where descriptors are kept; elsewhere only content and the
    // hold are tested.
    if (keeps_security_descriptors(dir.path())) {
        const Security got = security_of(copy);
        EXPECT_EQ(got.allowed, kAdministratorsAndSystem) << "the folder's, passed on";
        EXPECT_TRUE(got.other_entries.empty());
    }

    // Nobody can put another program in its place, nor change it, nor take it away.
    const fs::path other = dir.path() / L"other.exe";
    // The planted file starts with MZ like a program, for the attempt to move it over the copy.
    test::write_text(other, "MZ planted");
    const std::array<std::byte, 1> byte{std::byte{'x'}};
    // Neither moving another file over the copy nor moving the copy away succeeds while it is
    // held.
    EXPECT_FALSE(MoveFileExW(other.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExW(copy.c_str(), (own->path() / L"moved.exe").c_str(), 0));
    EXPECT_FALSE(replace_file(copy, byte));
    EXPECT_FALSE(write_file(copy, byte));
    EXPECT_FALSE(remove_file(copy));
    EXPECT_EQ(test::read_text(copy), test::read_text(program));

    // The held copy still starts; the child ends with the code after --exit, so wait_process gives
    // 7.
    auto started = start_process(copy, {"--exit", "7"});
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_EQ(wait_process(*started), 7);

    // Releasing the hold is what lets the removal below succeed.
    held->reset();
    EXPECT_TRUE(remove_file(copy));
}

TEST(WinPrivateCopy, NeverWritesWhatStandsThereAndLeavesNoPart) {
    test::TempFolder dir;
    auto own = PrivateFolder::create(dir.path(), "Vintrela-uninstall-");
    ASSERT_TRUE(own) << own.error().text;
    const fs::path program = test::program_folder() / L"vintrela_print_args.exe";
    const fs::path taken = own->path() / L"taken.exe";
    test::write_text(taken, "someone's");
    // A file already at the target is refused and its contents stay as they were.
    EXPECT_FALSE(copy_file_held(program, taken));
    EXPECT_EQ(test::read_text(taken), "someone's");

    const fs::path copy = own->path() / L"copy.exe";
    const auto missing = copy_file_held(dir.path() / L"missing.exe", copy);
    ASSERT_FALSE(missing);
    // A missing source reports not_found and leaves no file at the target.
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace vintrela::platform
