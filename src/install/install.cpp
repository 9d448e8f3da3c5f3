#include "install/install.h"

#include "base/product.h"
#include "base/text.h"
#include "install/paths.h"
#include "install/payload.h"
#include "install/process_control.h"
#include "install/retry.h"
#include "install/uninstall_entry.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/run_lock.h"

namespace vintrela {
namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// True when `a` and `b` are the same file, whatever paths reach it (links, letter case, short
// names); false when either cannot be found.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// True when `inner` lies inside the folder `outer`; both resolved, so that the parts compare.
bool lies_within(const fs::path& outer, const fs::path& inner) {
    auto i = inner.begin();
    for (const fs::path& part : outer) {
        if (part.empty()) continue;  // a trailing separator
        if (i == inner.end() || part != *i) return false;
        ++i;
    }
    return i != inner.end();
}

// The folder among those that the install replaces whole in which this very program lies, if
// any. Removing it would take the running program with it (on Windows the removal would fail
// half-way instead, with the rest of the folder gone), and the update could not be finished.
std::optional<fs::path> replaced_folder_holding_self(const fs::path& folder) {
    const auto self = platform::current_exe();
    if (!self) return std::nullopt;
    const auto real_self = platform::resolved_path(*self);
    if (!real_self) return std::nullopt;
    for (const char* name : {"tweaks", "modules"}) {
        const fs::path replaced = folder / name;
        // A link there is removed as itself; what it leads to stays.
        if (platform::is_link(replaced)) continue;
        const auto real = platform::resolved_path(replaced);
        if (real && lies_within(*real, *real_self)) return replaced;
    }
    return std::nullopt;
}

}  // namespace

fs::path install_folder_for(const State& state, const std::optional<Installation>& existing) {
    // A folder that cannot be made full (no working folder) is still shown with its last part.
    if (state.dir) return install_folder(*state.dir).value_or(normalize_install_dir(*state.dir));
    if (existing) return existing->dir;  // as registered
    return program_files_dir() / PRODUCT_NAME;
}

std::expected<fs::path, std::string> install_product(const fs::path& chosen, bool desktop,
                                                     const ProgressSink& given) {
    const ProgressSink& sink = or_ignore(given);
    // A relative folder would be installed and registered as written, and a later uninstall run
    // from another working folder would remove something else; a ".." would make its way
    // through a folder of that name and register a path that breaks once it goes. Every road
    // passes here. Links are not resolved: the folder is registered as the user named it.
    const auto target = install_folder(chosen);
    if (!target) {
        return fail(fill("Не удалось создать папку {}: {}",
                         {platform::display_path(chosen), target.error().text}));
    }
    const fs::path folder = *target;
    sink({"unpack", 0.0, ""});

    // Another install or uninstall on this machine finishes first.
    const auto run_lock = platform::take_run_lock();
    if (!run_lock) return fail(run_lock.error().text);

    // Refused before anything changes: copying the program elsewhere first would not make the
    // removal possible on Windows, where a running program's file cannot be deleted.
    if (const auto holding = replaced_folder_holding_self(folder)) {
        return fail(fill("Не удалось убрать старую папку {}: {}",
                         {platform::display_path(*holding),
                          "из неё запущена сама программа установки, запусти её из другой папки"}));
    }

    stop_product();

    {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            return fail(fill("Не удалось создать папку {}: {}",
                             {platform::display_path(folder), platform::io_error(ec).text}));
        }
    }

    // A copy of the uninstaller that was killed half-way left its temporary file for good. Under
    // the run lock no other install is writing one now.
    platform::remove_replace_leftovers(folder / UNINSTALLER_EXE);

    // "tweaks" and "modules" belong wholly to the payload: what an older version put there and
    // this one no longer ships must not survive the update.
    for (const char* name : {"tweaks", "modules"}) {
        const fs::path old = folder / name;
        std::error_code ec;
        if (!fs::is_directory(old, ec)) continue;
        auto removed = retry_io([&] { return platform::remove_tree(old); });
        // A folder that vanished on its own between the test and the removal is gone all the same.
        if (!removed && !removed.error().not_found) {
            return fail(fill("Не удалось убрать старую папку {}: {}",
                             {platform::display_path(old), removed.error().text}));
        }
    }

    if (auto unpacked = unpack_payload(folder, sink); !unpacked)
        return fail(std::move(unpacked.error()));

    if (const auto self = platform::current_exe()) {
        const fs::path uninstaller = folder / UNINSTALLER_EXE;
        // When this very program is the folder's uninstaller there is nothing to copy.
        if (!same_file(*self, uninstaller)) {
            auto copied = retry_io([&] { return platform::copy_file_over(*self, uninstaller); });
            if (!copied) {
                return fail(
                    fill("Не удалось записать {}: {}", {UNINSTALLER_EXE, copied.error().text}));
            }
        }
    }

    sink({"links", 0.93, ""});
    const fs::path exe = folder / PRODUCT_EXE;
    const fs::path menu = start_menu_dir();
    {
        std::error_code ec;
        fs::create_directories(menu, ec);
        if (ec) return fail(platform::io_error(ec).text);
    }
    if (auto made = create_shortcut(menu / SHORTCUT_NAME, exe, folder); !made)
        return fail(std::move(made.error()));
    if (desktop) {
        if (auto made = create_shortcut(public_desktop_shortcut(), exe, folder); !made) {
            return fail(std::move(made.error()));
        }
    } else {
        (void)platform::remove_file(public_desktop_shortcut());
    }

    sink({"registry", 0.97, ""});
    if (auto written = write_uninstall_entry(folder); !written)
        return fail(std::move(written.error()));
    sink({"registry", 1.0, ""});
    return folder;
}

}  // namespace vintrela
