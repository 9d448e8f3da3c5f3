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
    const auto verdict = check_microsoft_signature(*held);
    ASSERT_FALSE(verdict);
    EXPECT_NE(verdict.error().find("signature"), std::string::npos) << verdict.error();
}

// Its signature holds and its signer's certificate is issued to "Microsoft Corporation", by a
// certificate authority of the tests' own: a name that any authority could put in a
// certificate does not make a program Microsoft's.
TEST(WinSignature, MicrosoftsNameUnderAnotherRootIsRefused) {
    const auto held = hold_program(test::program_folder() / L"vintrela_named_microsoft.exe");
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ(check_microsoft_signature(*held),
              std::unexpected(std::string("the signature does not lead to a Microsoft root")));
}

TEST(WinSignature, AMissingFileCannotBeHeldForTheCheck) {
    const auto held = hold_program(temp_dir() / "no-such-bootstrapper.exe");
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().not_found);
}

}  // namespace
}  // namespace vintrela::platform
