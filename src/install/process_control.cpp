#include "install/process_control.h"

#include "base/product.h"
#include "base/text.h"
#include "platform/error.h"

namespace vintrela {
namespace fs = std::filesystem;

platform::HiddenCommand hidden_command(std::string program) {
    return {std::move(program), {}, platform::CREATE_NO_WINDOW_FLAG};
}

bool product_running(const HiddenRunner& run) {
    platform::HiddenCommand cmd = hidden_command("tasklist.exe");
    cmd.args = {"/fi", fill("imagename eq {}", {PRODUCT_EXE}), "/fo", "csv", "/nh"};
    auto out = run(cmd);
    if (!out) return false;
    // The image name is ASCII and survives any damage the rest of the output may take.
    return ascii_lower(sanitize_utf8(*out)).find(ascii_lower(PRODUCT_EXE)) != std::string::npos;
}

void stop_product(const std::function<void(std::chrono::milliseconds)>& sleep,
                  const HiddenRunner& run) {
    using std::chrono::milliseconds;
    if (!product_running(run)) return;

    platform::HiddenCommand kill = hidden_command("taskkill.exe");
    kill.args = {"/f", "/t", "/im", std::string(PRODUCT_EXE)};
    (void)run(kill);  // whatever it says, the rounds below find out

    for (int round = 0; round < 20; ++round) {
        if (!product_running(run)) break;
        sleep(milliseconds(150));
    }
    // A product that still runs is not an error: its locked files meet the retry policy.
    sleep(milliseconds(300));
}

std::expected<void, std::string> launch_product(const fs::path& folder) {
    if (auto started = platform::start_detached(folder / PRODUCT_EXE, {}, folder); !started) {
        return std::unexpected(fill("Не удалось запустить Vintrela: {}", {started.error().text}));
    }
    return {};
}

}  // namespace vintrela
