#pragma once
// The reply to the page's "info": every fact it needs at start-up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/options.h"
#include "main/changelog.h"

namespace vintrela {

struct InfoReply {
    std::string mode;                      // "install" or "uninstall"
    std::string version;                   // the setup's own version
    std::optional<std::string> installed;  // the registered version ("" when none is); none
                                           // without an installation
    std::string dir;                       // display text of the folder the page shows first
    std::uint64_t size = 0;                // the payload's unpacked size in bytes
    bool has_payload = true;
    bool running = false;
    std::string lang;
    bool passive = false;
    bool relaunch = false;
    bool desktop = true;
    bool purge = false;
    std::vector<ChangelogEntry> changelog;
};

// Reads the machine (registry, file system, running processes, interface language) for `state`.
InfoReply make_info_reply(const State& state);

// The thirteen keys in their fixed order, compact, UTF-8 unescaped.
std::string info_reply_json(const InfoReply& reply);

}  // namespace vintrela
