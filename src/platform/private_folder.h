#pragma once
// Folders of the program's own inside a folder that others can write to.
//
// The host's temporary folder is shared by every user of the machine, and on Windows the user's
// %TEMP% can be written by the user's unelevated programs, while this program runs as root or
// elevated. A folder it finds there under a fixed name may be a link, or a folder that someone
// else made and filled with links: writing into it would write wherever they point. So the
// program writes only into a *private* folder: on the host a real folder (not a link) owned by
// the effective user that no other user can write into; on Windows a real folder (no link,
// junction or other reparse point) owned by Administrators or SYSTEM whose access list lets
// nobody else write.
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace vintrela::platform {

// Whether `folder` itself, links not followed, is a private folder.
bool is_private_folder(const std::filesystem::path& folder);

// A private folder for this run in `parent`: `parent`/`name` when it is one already or nothing
// stands there (it is then made, open to this user only), else a fresh one named `name`, a
// hyphen and six random characters, made for this run. The fixed name is used only after its
// folder has been opened without following a link and checked through that handle; what else
// stands there is left as it is. Error when neither folder can be had.
std::expected<std::filesystem::path, IoError> make_private_folder(
    const std::filesystem::path& parent, std::string_view name);

}  // namespace vintrela::platform
