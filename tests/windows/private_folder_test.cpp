// Private folders in a folder that the user's unelevated programs can write to (%TEMP%): only a
// folder owned by Administrators or SYSTEM that nobody else can change counts, and what else
// stands at the fixed name is never used. Wine keeps no access list of its own for a file (it
// makes one up from the Unix mode), so what needs one kept is skipped there.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "platform/private_folder.h"
#include "temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

constexpr char kName[] = "Vintrela-setup-webview";

// Whether a folder made with Administrators as its owner keeps that owner here.
bool system_keeps_owners(const fs::path& base) {
    const fs::path probe = base / L"owner-probe";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1, &sd, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const bool made = CreateDirectoryW(probe.c_str(), &attributes);
    LocalFree(sd);
    if (!made) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR got = nullptr;
    const bool read =
        GetNamedSecurityInfoW(probe.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &got) == ERROR_SUCCESS;
    const bool kept = read && owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    LocalFree(got);
    RemoveDirectoryW(probe.c_str());
    return kept;
}

void write_file(const fs::path& p, const char* text) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(h);
}

TEST(PrivateFolder, WhatAnUnelevatedProgramCouldHaveMadeIsNotPrivate) {
    test::TempFolder temp;
    const fs::path folder = temp.path() / L"plain";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));  // the access of %TEMP%
    EXPECT_FALSE(platform::is_private_folder(folder));
    write_file(temp.path() / L"file", "x");
    EXPECT_FALSE(platform::is_private_folder(temp.path() / L"file"));
    EXPECT_FALSE(platform::is_private_folder(temp.path() / L"nothing"));
}

TEST(PrivateFolder, AFileAtTheFixedNameIsNeverUsed) {
    test::TempFolder temp;
    const fs::path fixed = temp.path() / kName;
    write_file(fixed, "theirs");
    auto made = platform::make_private_folder(temp.path(), kName);
    if (made) {
        EXPECT_NE(*made, fixed);
        EXPECT_EQ(made->parent_path(), temp.path());
        EXPECT_TRUE(platform::is_private_folder(*made));
    }
    EXPECT_EQ(GetFileAttributesW(fixed.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(PrivateFolder, AFolderOthersCanChangeIsLeftAndAFreshOneIsMade) {
    test::TempFolder temp;
    if (!system_keeps_owners(temp.path())) GTEST_SKIP() << "no owner kept for files here (Wine)";
    const fs::path fixed = temp.path() / kName;
    ASSERT_TRUE(CreateDirectoryW(fixed.c_str(), nullptr));
    auto made = platform::make_private_folder(temp.path(), kName);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_NE(*made, fixed);
    EXPECT_TRUE(made->filename().wstring().starts_with(L"Vintrela-setup-webview-"));
    EXPECT_TRUE(platform::is_private_folder(*made));
    EXPECT_FALSE(platform::is_private_folder(fixed));
}

TEST(PrivateFolder, TheFixedNameIsMadePrivateAndUsedAgain) {
    test::TempFolder temp;
    if (!system_keeps_owners(temp.path())) GTEST_SKIP() << "no owner kept for files here (Wine)";
    const fs::path fixed = temp.path() / kName;
    auto made = platform::make_private_folder(temp.path(), kName);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(*made, fixed);
    EXPECT_TRUE(platform::is_private_folder(fixed));
    auto again = platform::make_private_folder(temp.path(), kName);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, fixed);
}

}  // namespace
}  // namespace vintrela
