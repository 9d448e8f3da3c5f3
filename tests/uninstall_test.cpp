/*
 * Runs uninstall_product over a fresh install made in SetUp and checks what it removes, what it
 * leaves and what progress it reports. SetUp installs into the machine's Apps folder, adds
 * Settings keys under the product key in both hives, and writes user data under LOCALAPPDATA. Each
 * test then calls uninstall, whose callback appends every Progress to reports in call order. The
 * cases cover purge and no purge, locked files, leftovers of a killed copy, foreign files and
 * keys, and a repeated run.
 */
#include "install/uninstall.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/product.h"
#include "install/install.h"
#include "install/paths.h"
#include "install/uninstall_entry.h"
#include "platform/files.h"
#include "platform/posix/host_seams.h"
#include "platform/registry.h"
#include "support/registry_view.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;

// The uninstall entry key; the tests expect it gone from both the 64-bit and the 32-bit registry
// view.
const std::string kKey(UNINSTALL_KEY);
// The maker's key goes with the product key even though it holds a value. In the local machine
// hive a sibling subkey such as OtherProduct keeps it.
const std::string kMaker(MAKER_KEY);
const std::string kMakerProduct(MAKER_PRODUCT_KEY);

class UninstallTest : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path folder;
    fs::path local;
    std::vector<Progress> reports;

    void SetUp() override {
        local = machine.root() / "Users" / "me" / "AppData" / "Local";
        // Points LOCALAPPDATA into the machine root so that the purge works on data the fixture
        // made; tests that unset or change it rely on this path still holding that data.
        machine.set_env("LOCALAPPDATA", local.string());
        // The resulting folder is kept for every uninstall call, and a failed install ends the
        // test before anything else runs.
        auto r = install_product(machine.root() / "Apps", true, ignore_progress);
        ASSERT_TRUE(r) << r.error();
        folder = *r;
        // Both hives get a Settings subkey with a value, so the purge has nested keys to remove.
        // The maker key gets a value that must not keep it alive.
        for (Hive root : {Hive::local_machine, Hive::current_user}) {
            auto k =
                platform::reg_create_key(root, kMakerProduct + "\\Settings", RegView::default_view);
            ASSERT_TRUE(k);
            ASSERT_TRUE(set_reg_string(*k, "theme", "dark"));
            auto m = platform::reg_create_key(root, kMaker, RegView::default_view);
            ASSERT_TRUE(m);
            ASSERT_TRUE(set_reg_string(*m, "left", "a value does not keep the key"));
        }
        // Two user-data folders that only a purge removes; LOCALAPPDATA itself must stay.
        test::write_text(local / "Vintrela" / "logs" / "today.log", "log");
        test::write_text(local / "dev.quorbel.vintrela" / "backup.bin", "bak");
    }

    // Appends every report in call order so that tests can check fraction, phase and file step by
    // step; reports is not cleared between calls.
    std::expected<void, std::string> uninstall(bool purge) {
        return uninstall_product(folder, purge,
                                 [this](const Progress& p) { reports.push_back(p); });
    }

    std::vector<double> fracs() const {
        std::vector<double> out;
        for (const auto& p : reports) out.push_back(p.frac);
        return out;
    }
};

TEST_F(UninstallTest, RemovesEverythingTheInstallMadeAndPurgesUserData) {
    ASSERT_TRUE(uninstall(true));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(start_menu_dir()));
    EXPECT_FALSE(fs::exists(public_desktop_shortcut()));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_32));
    for (Hive root : {Hive::local_machine, Hive::current_user}) {
        EXPECT_FALSE(test::key_exists(root, kMakerProduct, RegView::default_view));
        EXPECT_FALSE(test::key_exists(root, kMaker, RegView::default_view));
    }
    EXPECT_FALSE(fs::exists(local / "Vintrela"));
    EXPECT_FALSE(fs::exists(local / "dev.quorbel.vintrela"));
    EXPECT_TRUE(fs::exists(local));

    // Ten reports with a purge. Two opening removes come at 0.02 and 0.1, then one per installed
    // item from 0.24 to 0.8 in steps of 0.14. After them come registry at 0.85, data at 0.92 and a
    // final remove at 1.0.
    const std::vector<double> expected = {0.02, 0.1, 0.24, 0.38, 0.52, 0.66, 0.8, 0.85, 0.92, 1.0};
    ASSERT_EQ(reports.size(), expected.size());
    const char* phases[] = {"remove", "remove", "remove",   "remove", "remove",
                            "remove", "remove", "registry", "data",   "remove"};
    const char* files[] = {
        "", "", "Vintrela.exe", "README.txt", "uninstall.exe", "tweaks", "modules", "", "", ""};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(reports[i].frac, expected[i]) << i;
        EXPECT_EQ(reports[i].phase, phases[i]) << i;
        EXPECT_EQ(reports[i].file, files[i]) << i;
    }
}

TEST_F(UninstallTest, WithoutPurgeUserDataStaysAndNoDataReportIsSent) {
    ASSERT_TRUE(uninstall(false));
    EXPECT_TRUE(fs::exists(local / "Vintrela" / "logs" / "today.log"));
    EXPECT_TRUE(fs::exists(local / "dev.quorbel.vintrela"));
    for (const auto& p : reports) EXPECT_NE(p.phase, "data");
    // Without a purge the data report at 0.92 is dropped, leaving nine.
    EXPECT_EQ(reports.size(), 9u);
}

TEST_F(UninstallTest, PurgeWithoutLocalAppDataOnlyReports) {
    // With LOCALAPPDATA unset the purge removes nothing, yet the data report is still sent, at
    // index 8.
    machine.set_env("LOCALAPPDATA", std::nullopt);
    ASSERT_TRUE(uninstall(true));
    EXPECT_TRUE(fs::exists(local / "Vintrela"));
    EXPECT_EQ(reports.at(8).phase, "data");
}

TEST_F(UninstallTest, PurgeWithAnEmptyOrRelativeLocalAppDataLeavesTheWorkingFolderAlone) {
    // Such a value counts as unset: the purge must not remove "Vintrela" where the user stands.
    for (const char* value : {"", ".", "AppData"}) {
        SCOPED_TRACE(value);
        // Each value would resolve against the working folder, so the test moves there to catch
        // any removal of work/Vintrela or work/AppData/Vintrela.
        const fs::path work = machine.root() / "work";
        test::write_text(work / "Vintrela" / "mine.txt", "mine");
        test::write_text(work / "AppData" / "Vintrela" / "mine.txt", "mine");
        machine.set_env("LOCALAPPDATA", value);
        const fs::path cwd = fs::current_path();
        fs::current_path(work);
        // Only the first pass has an install to remove; later passes run over an already removed
        // folder and must still succeed.
        const auto result = uninstall(true);
        // Restored straight after the call so that no later step or test runs inside work.
        fs::current_path(cwd);
        EXPECT_TRUE(result) << result.error();
        EXPECT_TRUE(fs::exists(work / "Vintrela" / "mine.txt"));
        EXPECT_TRUE(fs::exists(work / "AppData" / "Vintrela" / "mine.txt"));
    }
    // The real user data survives too, since no pass had a usable LOCALAPPDATA.
    EXPECT_TRUE(fs::exists(local / "Vintrela"));
}

TEST_F(UninstallTest, LockedItemsAreNamedWhileRegistryAndKeysGoAllTheSame) {
    // set_fault makes removing each path fail with the given errno.
    platform::set_fault(folder / "Vintrela.exe", EBUSY);
    platform::set_fault(folder / "modules", EACCES);
    platform::set_fault(folder / "uninstall.exe", EBUSY);  // never listed
    auto removed = uninstall(true);  // three items through the whole retry schedule
    ASSERT_FALSE(removed);
    // One message names the locked items in removal order, Vintrela.exe before modules.
    EXPECT_EQ(removed.error(),
              "Не удалось удалить: Vintrela.exe, modules — файлы заняты, перезагрузи ПК и повтори");
    EXPECT_TRUE(fs::exists(folder / "Vintrela.exe"));
    EXPECT_TRUE(fs::exists(folder / "modules"));
    EXPECT_FALSE(fs::exists(folder / "README.txt"));
    EXPECT_FALSE(fs::exists(folder / "tweaks"));
    // A failed file removal does not stop the later steps: the keys and the user data are gone,
    // and the last report is still 1.0.
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    EXPECT_FALSE(test::key_exists(Hive::current_user, kMakerProduct, RegView::default_view));
    EXPECT_FALSE(fs::exists(local / "Vintrela"));
    EXPECT_EQ(reports.back().frac, 1.0);
}

TEST_F(UninstallTest, ARunningUninstallerIsNeitherRemovedNorListed) {
    platform::set_fault(folder / "uninstall.exe", EBUSY);
    ASSERT_TRUE(uninstall(false));
    EXPECT_TRUE(fs::exists(folder / "uninstall.exe"));
    // Only the busy uninstaller is left, so the folder stays with that one entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(UninstallTest, WhatAKilledCopyOfTheUninstallerLeftDoesNotKeepTheFolder) {
    // The temporary file of a copy to uninstall.exe whose writer was killed; a look-alike folder
    // is not ours and stays.
    test::write_text(folder / ".uninstall.exe.x7Q2pz", "MZ half a program");
    ASSERT_TRUE(uninstall(false));
    EXPECT_FALSE(fs::exists(folder));

    // create_directories makes the removed folder again. A folder with the same prefix stays while
    // the file beside it goes, leaving exactly one entry.
    fs::create_directories(folder / ".uninstall.exe.Dir123");
    test::write_text(folder / ".uninstall.exe.Ab12Cd", "MZ");
    ASSERT_TRUE(uninstall(false));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(folder / ".uninstall.exe.Dir123"));
}

TEST_F(UninstallTest, OtherThingsStayAndMissingItemsAreNoFailure) {
    // A missing README.txt and tweaks turned into a file must cause no failure; mine.txt,
    // Other.lnk and OtherProduct are not the install's and must stay.
    fs::remove(folder / "README.txt");
    fs::remove_all(folder / "tweaks");
    test::write_text(folder / "tweaks", "a file where a folder was");
    test::write_text(folder / "mine.txt", "mine");
    test::write_text(start_menu_dir() / "Other.lnk", "other");
    auto other = platform::reg_create_key(Hive::local_machine, kMaker + "\\OtherProduct",
                                          RegView::default_view);
    ASSERT_TRUE(other);

    ASSERT_TRUE(uninstall(false));
    // A missing item is still reported in its place, at index 3.
    EXPECT_EQ(reports.at(3).file, "README.txt");
    EXPECT_FALSE(fs::exists(folder / "tweaks"));
    EXPECT_TRUE(fs::exists(folder / "mine.txt"));
    EXPECT_TRUE(fs::exists(start_menu_dir() / "Other.lnk"));
    EXPECT_FALSE(fs::exists(start_menu_dir() / "Vintrela.lnk"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kMakerProduct, RegView::default_view));
    // The OtherProduct subkey keeps the maker key in the local machine hive, while in the current
    // user hive the maker key goes.
    EXPECT_TRUE(test::key_exists(Hive::local_machine, kMaker, RegView::default_view));
    EXPECT_FALSE(test::key_exists(Hive::current_user, kMaker, RegView::default_view));

    // A second run over the emptied folder finds nothing to do and succeeds.
    reports.clear();
    EXPECT_TRUE(uninstall(false));
    // Nine reports again: the count for a run does not depend on what is found.
    EXPECT_EQ(reports.size(), 9u);
}

}  // namespace
}  // namespace vintrela
