/*
 * Gathers what the page needs at start-up and writes it as JSON. make_info_reply reads the
 * registered installation once and uses it both to choose the folder and to fill the installed
 * version and desktop flag. info_reply_json turns the reply into text with ordered_json, which
 * keeps keys in insertion order, so the page always gets them in the order written.
 */
#include "main/info_reply.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/product.h"
#include "install/install.h"
#include "install/paths.h"
#include "install/payload.h"
#include "install/process_control.h"
#include "install/system_checks.h"
#include "install/uninstall_entry.h"
#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

InfoReply make_info_reply(const State& state) {
    const std::optional<Installation> existing = read_uninstall_entry();

    fs::path dir;
    // For an uninstall the page shows the found installation, or an empty path when none is found.
    if (state.uninstall) {
        dir = find_installation(state).value_or(fs::path());
    } else {
        dir = install_folder_for(state, existing);
    }

    InfoReply reply;
    reply.mode = state.uninstall ? "uninstall" : "install";
    reply.version = SETUP_VERSION;
    // Without a registered entry, installed stays none and desktop keeps its default of true.
    if (existing) {
        reply.installed = existing->version;
        reply.desktop = desktop_shortcut_exists();
    }
    reply.dir = platform::display_path(dir);
    reply.size = payload_size();
    reply.running = product_running();
    reply.lang = ui_language();
    reply.passive = state.passive;
    reply.relaunch = state.relaunch;
    reply.purge = state.purge;
    reply.changelog = parse_changelog(CHANGELOG);
    return reply;
}

std::string info_reply_json(const InfoReply& reply) {
    using nlohmann::ordered_json;
    ordered_json changelog = ordered_json::array();
    for (const ChangelogEntry& release : reply.changelog) {
        changelog.push_back(ordered_json{{"version", release.version}, {"items", release.items}});
    }
    ordered_json object = ordered_json::object();
    object["mode"] = reply.mode;
    object["version"] = reply.version;
    // Written as JSON null rather than an empty string when nothing is installed.
    object["installed"] = reply.installed ? ordered_json(*reply.installed) : ordered_json(nullptr);
    object["dir"] = reply.dir;
    object["size"] = reply.size;
    object["hasPayload"] = reply.has_payload;
    object["running"] = reply.running;
    object["lang"] = reply.lang;
    object["passive"] = reply.passive;
    object["relaunch"] = reply.relaunch;
    object["desktop"] = reply.desktop;
    object["purge"] = reply.purge;
    object["changelog"] = std::move(changelog);
    return json_text(object);
}

}  // namespace vintrela
