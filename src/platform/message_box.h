#pragma once
// Native message boxes, captioned "Vintrela".
#include <string_view>

namespace vintrela::platform {

// Shows `text`; with `question` the box has Yes and No and a question icon, otherwise one OK
// button and an error icon. True only when the user chose Yes. Without a display (host) the
// text goes to standard error and the answer is false, unless VINTRELA_MSGBOX_ANSWER ("yes" or
// "no") scripts it for tests.
bool show_message_box(std::string_view text, bool question);

}  // namespace vintrela::platform
