#include "install/uninstall.h"

#include <array>
#include <string_view>
#include <vector>

#include "base/product.h"
#include "base/text.h"
#include "install/paths.h"
#include "install/process_control.h"
#include "install/retry.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/run_lock.h"

namespace vintrela {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;

namespace {

constexpr std::array<std::string_view, 5> UNINSTALL_ITEMS = {PRODUCT_EXE, "README.txt",
                                                             UNINSTALLER_EXE, "tweaks", "modules"};
constexpr std::array<std::string_view, 2> USER_DATA_DIRS = {PRODUCT_NAME, "dev.quorbel.vintrela"};

// Removes a folder with its content or a file, under the retry policy. An item that is absent
// when we look is no failure; one that vanishes while we remove it is removed as well.
bool remove_item(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (!fs::exists(st)) return true;
    auto removed = fs::is_directory(st) ? retry_io([&] { return platform::remove_tree(path); })
                                        : retry_io([&] { return platform::remove_file(path); });
    return removed || removed.error().not_found;
}

}  // namespace

std::expected<void, std::string> uninstall_product(const fs::path& dir, bool purge,
                                                   const ProgressSink& given) {
    const ProgressSink& sink = or_ignore(given);
    sink({"remove", 0.02, ""});
    // Another install or uninstall on this machine finishes first.
    const auto run_lock = platform::take_run_lock();
    if (!run_lock) return std::unexpected(run_lock.error().text);
    stop_product();

    const fs::path menu = start_menu_dir();
    (void)platform::remove_file(menu / SHORTCUT_NAME);
    (void)platform::remove_empty_folder(menu);
    (void)platform::remove_file(public_desktop_shortcut());
    sink({"remove", 0.1, ""});

    std::vector<std::string_view> failed;
    for (std::size_t i = 0; i < UNINSTALL_ITEMS.size(); ++i) {
        const std::string_view name = UNINSTALL_ITEMS[i];
        // The program may be running from "uninstall.exe"; the delayed cleanup takes it.
        if (!remove_item(dir / name) && name != UNINSTALLER_EXE) failed.push_back(name);
        const double k = static_cast<double>(i + 1);
        sink({"remove", (k * 0.7) / 5 + 0.1, std::string(name)});
    }
    // What a killed install's copy of the uninstaller left would keep the folder for good; under
    // the run lock no install is writing one now.
    platform::remove_replace_leftovers(dir / UNINSTALLER_EXE);
    (void)platform::remove_empty_folder(dir);

    sink({"registry", 0.85, ""});
    (void)platform::reg_delete_key(Hive::local_machine, UNINSTALL_KEY, RegView::wow64_64);
    (void)platform::reg_delete_key(Hive::local_machine, UNINSTALL_KEY, RegView::wow64_32);
    for (Hive root : {Hive::local_machine, Hive::current_user}) {
        (void)platform::reg_delete_tree(root, MAKER_PRODUCT_KEY, RegView::default_view);
        (void)platform::reg_delete_key(root, MAKER_KEY, RegView::default_view);
    }

    if (purge) {
        sink({"data", 0.92, ""});
        if (const auto local = platform::env_folder("LOCALAPPDATA")) {
            for (std::string_view name : USER_DATA_DIRS) {
                const fs::path path = *local / name;
                std::error_code ec;
                if (!fs::is_directory(path, ec)) continue;
                (void)retry_io([&] { return platform::remove_tree(path); });
            }
        }
    }

    sink({"remove", 1.0, ""});
    if (failed.empty()) return {};
    std::string names;
    for (std::string_view n : failed) {
        if (!names.empty()) names += ", ";
        names += n;
    }
    return std::unexpected(
        fill("Не удалось удалить: {} — файлы заняты, перезагрузи ПК и повтори", {names}));
}

}  // namespace vintrela
