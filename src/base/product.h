#pragma once
// The product's identity: its names, version, folder and file names, registry keys. It sits at
// the bottom of the layers, so that every layer reads it and none reaches up for it.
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
inline constexpr std::string_view MAKER_PRODUCT_KEY = "Software\\quorbel\\Vintrela";
inline constexpr std::string_view WEBVIEW_DATA_DIR_NAME = "Vintrela-setup-webview";
inline constexpr std::string_view SILENT_LOG_NAME = "Vintrela-setup.log";
inline constexpr std::string_view PRODUCT_HOME_URL = VINTRELA_PRODUCT_HOME_URL;

// The WebView2 runtime's client id, under which its installer records the runtime's version.
inline constexpr std::string_view WEBVIEW2_RUNTIME_GUID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace vintrela
