/*
 * Picks one of two texts by the interface language code, then shows the box.
 */
#include "main/message_box.h"

#include <string>

#include "install/system_checks.h"
#include "platform/message_box.h"

namespace vintrela {

bool message_box(std::string_view russian, std::string_view english, bool question) {
    const std::string code = ui_language();
    // Ukrainian and Belarusian readers also get the Russian text.
    const bool reads_russian = code == "ru" || code == "uk" || code == "be";
    return platform::show_message_box(reads_russian ? russian : english, question);
}

}  // namespace vintrela
