#pragma once
// The program's message boxes in the interface language.
#include <string_view>

namespace vintrela {

// Shows the Russian text for "ru", "uk" and "be", else the English one; true only for Yes.
bool message_box(std::string_view russian, std::string_view english, bool question);

}  // namespace vintrela
