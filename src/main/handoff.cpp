#include "main/handoff.h"

#include "base/text.h"
#include "install/cleanup.h"
#include "install/uninstall_entry.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/private_files.h"
#include "platform/process.h"

namespace vintrela {
namespace fs = std::filesystem;

std::optional<int> child_exit_code(const std::expected<int, platform::IoError>& waited) {
    if (!waited) return std::nullopt;
    return *waited;
}

std::optional<fs::path> handoff_folder(const State& state, const fs::path& exe) {
    if (state.dir) return state.dir;
    if (!exe.has_parent_path()) return std::nullopt;
    const fs::path own = exe.parent_path();
    // The installed uninstaller hands over its own folder. The setup program started with
    // "--uninstall" from anywhere else hands over the registered installation, which is what
    // an uninstall in this process would remove; the copy only ever looks where it is told.
    State here = state;
    here.dir = own;
    if (find_installation(here)) return own;
    if (auto registered = find_installation(state)) return registered;
    return own;
}

std::vector<std::string> handoff_args(const State& state, const fs::path& folder) {
    std::vector<std::string> args = {"--uninstall", "--child", "--dir",
                                     platform::path_to_utf8(folder)};
    if (state.silent) args.emplace_back("/S");
    if (state.purge) args.emplace_back("--purge");
    return args;
}

std::optional<int> relaunch_from_temp(const State& state, const std::optional<fs::path>& exe) {
    if (!exe) return std::nullopt;
    const auto folder = handoff_folder(state, *exe);
    if (!folder) return std::nullopt;
    // The copy starts with our rights, and the temporary folder is one that other programs can
    // write to. So the copy goes into a folder made new for it that only we can change, and
    // both stay held from the copy's first byte until it has started: nobody can put another
    // program in its place meanwhile.
    auto own = platform::PrivateFolder::create(platform::temp_dir(), HANDOFF_FOLDER_PREFIX);
    if (!own) return std::nullopt;
    const fs::path copy =
        own->path() / fill("Vintrela-uninstall-{}.exe", {std::to_string(platform::process_id())});
    // A copy that could not be written takes its folder with it: nothing of the hand-off stays.
    auto held = platform::copy_file_held(*exe, copy);
    if (!held) return std::nullopt;
    // From here the copy removes its folder itself, through the delayed cleanup.
    own->keep();
    auto started = platform::start_process(copy, handoff_args(state, *folder));
    held->reset();
    if (!started) return std::nullopt;  // the copy stays; the temporary folder is the system's
    if (!state.silent) return 0;
    return child_exit_code(platform::wait_process(*started)).value_or(1);
}

std::optional<int> relaunch_from_temp(const State& state) {
    return relaunch_from_temp(state, platform::current_exe());
}

}  // namespace vintrela
