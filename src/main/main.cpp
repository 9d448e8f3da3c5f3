/*
 * Narrows the library search first, then runs setup with the program's arguments and path.
 */
#include "main/entry.h"
#include "platform/env.h"

int main(int argc, char** argv) {
    vintrela::platform::restrict_library_search();
    return vintrela::setup_main(vintrela::platform::program_args(argc, argv),
                                vintrela::platform::current_exe());
}
