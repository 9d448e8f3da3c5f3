/*
 * Product names, file names, registry key paths and the home link shared across the installer, as
 * inline constexpr views so that every file that includes them uses the same single definition.
 */
#pragma once
// Names and numbers of the product that more than one part of the program uses.
#include <string_view>

#include "build_config.h"

namespace vintrela {

inline constexpr std::string_view PRODUCT_NAME = "Vintrela";
inline constexpr std::string_view PRODUCT_EXE = "Vintrela.exe";
inline constexpr std::string_view UNINSTALLER_EXE = "uninstall.exe";
inline constexpr std::string_view SHORTCUT_NAME = "Vintrela.lnk";
inline constexpr std::string_view SETUP_VERSION = "0.6.54";
inline constexpr std::string_view PUBLISHER = "quorbel";
inline constexpr std::string_view UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vintrela";
inline constexpr std::string_view MAKER_KEY = "Software\\quorbel";
// MAKER_KEY with the product name appended; the two must change together.
inline constexpr std::string_view MAKER_PRODUCT_KEY = "Software\\quorbel\\Vintrela";
inline constexpr std::string_view WEBVIEW_DATA_DIR_NAME = "Vintrela-setup-webview";
inline constexpr std::string_view SILENT_LOG_NAME = "Vintrela-setup.log";
// Filled in from the build configuration, not fixed here.
inline constexpr std::string_view PRODUCT_HOME_URL = VINTRELA_PRODUCT_HOME_URL;

}  // namespace vintrela
