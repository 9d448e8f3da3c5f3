// What the product launched for the user inherits of the environment: the variables that the
// program set for its own web view (Mesa's shader cache, in the data folder that the exit
// cleanup removes) are back as the program found them.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "install/process_control.h"
#include "platform/env.h"
#include "platform/process.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

const fs::path kProduct = VINTRELA_PRODUCT_BIN;

// The environment a process started with.
std::map<std::string, std::string> environment_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    std::map<std::string, std::string> env;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        const std::string entry = all.substr(at, end - at);
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        at = end + 1;
    }
    return env;
}

TEST(LaunchEnvironment, TheProductDoesNotInheritWhatTheWebViewWasGiven) {
    test::ProcessGuard guard;
    test::StandIn machine;
    const fs::path folder = machine.root() / "Program Files" / "Vintrela";
    test::copy_program(kProduct, folder / "Vintrela.exe");
    machine.set_env("MESA_SHADER_CACHE_DIR", std::nullopt);
    machine.set_env("VINTRELA_TEST_OWN", "the user's");

    const std::string data = (machine.temp() / "Vintrela-setup-webview").string();
    platform::set_own_env("MESA_SHADER_CACHE_DIR", data);
    platform::set_own_env("VINTRELA_TEST_OWN", "ours");
    platform::set_own_env("VINTRELA_TEST_OWN", "ours again");
    // This process and the helpers it runs for its own work (the web view's) see them.
    EXPECT_EQ(platform::env_var("MESA_SHADER_CACHE_DIR"), data);
    auto helper = platform::run_hidden({"env", {}});
    ASSERT_TRUE(helper) << helper.error().text;
    EXPECT_NE(helper->find("MESA_SHADER_CACHE_DIR=" + data + "\n"), std::string::npos);

    ASSERT_EQ(launch_product(folder), std::nullopt);
    std::vector<pid_t> product;
    ASSERT_TRUE(test::wait_until([&] {
        product = test::processes_of(folder / "Vintrela.exe");
        return !product.empty();
    }));
    const auto env = environment_of(product.front());
    EXPECT_FALSE(env.contains("MESA_SHADER_CACHE_DIR"));
    ASSERT_TRUE(env.contains("VINTRELA_TEST_OWN"));
    EXPECT_EQ(env.at("VINTRELA_TEST_OWN"), "the user's");
    EXPECT_TRUE(env.contains("VINTRELA_MACHINE"));  // the rest is ours, unchanged
    for (pid_t pid : product) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace vintrela
