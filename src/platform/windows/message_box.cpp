#include "platform/message_box.h"

#include "platform/windows/wide.h"

#include "base/product.h"

namespace vintrela::platform {

bool show_message_box(std::string_view text, bool question) {
    // No owner window, not top-most, not task-modal: the box of the kind and nothing more.
    const UINT type = question ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONERROR;
    return MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(PRODUCT_NAME).c_str(), type) ==
           IDYES;
}

}  // namespace vintrela::platform
