#include "main/entry.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    return vintrela::setup_main(vintrela::platform::program_args(argc, argv),
                                vintrela::platform::current_exe());
}
