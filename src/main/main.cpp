#include <string>
#include <vector>

#include "main/entry.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vintrela::setup_main(args, vintrela::platform::current_exe());
}
