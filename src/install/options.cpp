#include "install/options.h"

#include "base/text.h"
#include "platform/path_text.h"

namespace vintrela {

bool is_uninstaller_name(const std::optional<std::filesystem::path>& exe) {
    if (!exe) return false;
    const std::string name = platform::display_path(exe->filename());
    if (name.empty()) return false;
    // The stem is everything before the last "."; a name whose only "." is its first
    // character keeps it whole.
    std::string_view stem = name;
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = stem.substr(0, dot);
    }
    return ascii_iequals(stem, "uninstall");
}

State parse_args(const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& exe) {
    State st;
    st.uninstall = is_uninstaller_name(exe);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string key = ascii_lower(arg);
        if (key == "/s") {
            st.silent = true;
        } else if (key == "/p") {
            st.passive = true;
        } else if (key == "/r") {
            st.relaunch = true;
        } else if (key == "--dir" && i + 1 < args.size()) {
            st.dir = platform::path_from_utf8(args[++i]);
        } else if (key == "--purge") {
            st.purge = true;
        } else if (key == "--child") {
            st.child = true;
        } else if (key == "--uninstall") {
            st.uninstall = true;
        } else if (arg.size() > 3 && arg[0] == '/' && (arg[1] == 'd' || arg[1] == 'D') &&
                   arg[2] == '=') {
            // The rest of the command line is the folder: a path with blanks given without
            // quotes arrives split into several arguments.
            std::string folder = arg.substr(3);
            for (std::size_t j = i + 1; j < args.size(); ++j) {
                folder += ' ';
                folder += args[j];
            }
            st.dir = platform::path_from_utf8(folder);
            break;
        }
    }
    return st;
}

}  // namespace vintrela
