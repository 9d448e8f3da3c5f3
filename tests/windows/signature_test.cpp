// The signature check of a downloaded program, on the held file: what is not signed by
// Microsoft is refused.
#include "platform/signature.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/private_files.h"
#include "windows/temp_folder.h"

namespace vintrela::platform {
namespace {

TEST(WinSignature, AnUnsignedProgramIsRefused) {
    // A small one: Wine reads a held file slowly.
    const auto held = hold_program(test::program_folder() / L"vintrela_print_args.exe");
    ASSERT_TRUE(held) << held.error().text;
    const auto refusal = check_microsoft_signature(*held);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("signature"), std::string::npos) << *refusal;
}

TEST(WinSignature, AMissingFileCannotBeHeldForTheCheck) {
    const auto held = hold_program(temp_dir() / "no-such-bootstrapper.exe");
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().not_found);
}

}  // namespace
}  // namespace vintrela::platform
