// The signature check of a downloaded program: what is not signed by Microsoft is refused.
#include "platform/signature.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace vintrela::platform {
namespace {

TEST(WinSignature, AnUnsignedProgramIsRefused) {
    const auto self = current_exe();
    ASSERT_TRUE(self);
    const auto refusal = check_microsoft_signature(*self);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("signature"), std::string::npos) << *refusal;
}

TEST(WinSignature, AMissingFileIsRefused) {
    EXPECT_TRUE(check_microsoft_signature(temp_dir() / "no-such-bootstrapper.exe"));
}

}  // namespace
}  // namespace vintrela::platform
