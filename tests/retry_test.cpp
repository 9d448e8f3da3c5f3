/*
 * Drives retry_io with scripted attempts and a recording sleeper, and checks how often the
 * operation runs, which pauses fall between attempts and which value or error comes back. An error
 * marked not found ends the loop at once. Other errors are retried for up to twelve attempts, with
 * pauses that start at 150 ms and grow by 50 ms each.
 */
#include "install/retry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace vintrela {
namespace {

using platform::IoError;
using Ms = std::chrono::milliseconds;

// EBUSY stands for an error the loop retries; ENOENT gives an error marked not found, which ends
// it.
IoError busy() {
    return platform::os_error(EBUSY);
}
IoError missing() {
    return platform::os_error(ENOENT);
}

// Runs `outcomes` one per attempt (an empty optional is a success) and records the pauses.
struct Script {
    std::vector<std::optional<IoError>> outcomes;
    int calls = 0;
    std::vector<Ms> pauses = {};

    // outcomes.at throws if retry_io asks for more attempts than the script holds, so an extra
    // attempt fails the test; the value calls * 10 shows which attempt succeeded, e.g. 30 for the
    // third.
    std::expected<int, IoError> run() {
        return retry_io(
            [&]() -> std::expected<int, IoError> {
                const auto& o = outcomes.at(static_cast<std::size_t>(calls));
                ++calls;
                if (o) return std::unexpected(*o);
                return calls * 10;
            },
            [&](Ms d) { pauses.push_back(d); });
    }
};

TEST(RetryIo, SuccessAtTheFirstAttemptTakesNoPause) {
    Script s{{std::nullopt}};
    EXPECT_EQ(s.run().value(), 10);
    EXPECT_EQ(s.calls, 1);
    EXPECT_TRUE(s.pauses.empty());
}

TEST(RetryIo, NotFoundAtTheFirstAttemptReturnsAtOnce) {
    Script s{{missing()}};
    auto r = s.run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().not_found);
    EXPECT_EQ(s.calls, 1);
    EXPECT_TRUE(s.pauses.empty());
}

// A pause follows every failure, the last one included, so twelve failures give twelve pauses: 12
// × 150 + 50 × (0 + … + 11) = 1800 + 3300 = 5100 ms.
TEST(RetryIo, PersistentFailureRunsTwelveTimesAndPausesTheWholeSchedule) {
    Script s{std::vector<std::optional<IoError>>(12, busy())};
    s.outcomes[11] = platform::os_error(EACCES);  // the last error is the one returned
    auto r = s.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EACCES);
    EXPECT_EQ(s.calls, 12);
    ASSERT_EQ(s.pauses.size(), 12u);
    Ms total{0};
    for (std::size_t k = 0; k < s.pauses.size(); ++k) {
        EXPECT_EQ(s.pauses[k], Ms(150 + 50 * static_cast<int>(k)));
        total += s.pauses[k];
    }
    EXPECT_EQ(total, Ms(5100));
}

TEST(RetryIo, TwoFailuresThenSuccessReturnsTheThirdValue) {
    Script s{{busy(), busy(), std::nullopt}};
    EXPECT_EQ(s.run().value(), 30);
    EXPECT_EQ(s.pauses, (std::vector<Ms>{Ms(150), Ms(200)}));
}

// The only pause follows the busy error; the not-found error on the second attempt returns without
// one.
TEST(RetryIo, NotFoundAfterAFailureEndsAfterOnePause) {
    Script s{{busy(), missing()}};
    auto r = s.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_EQ(s.pauses, (std::vector<Ms>{Ms(150)}));
}

TEST(RetryIo, AnErrorWithoutACodeIsRetriedUnlessItSaysNotFound) {
    int calls = 0;
    auto r = retry_io(
        [&]() -> std::expected<void, IoError> {
            ++calls;
            // The code is zero, yet with the last member, the not-found mark, set to true, the
            // loop still stops after one call.
            return std::unexpected(IoError{0, "no such entry", true});
        },
        [](Ms) {});
    EXPECT_FALSE(r);
    EXPECT_EQ(calls, 1);
}

TEST(RetryIo, TheDefaultSleeperReallySleeps) {
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    // Without a sleeper argument retry_io pauses for real, so one busy failure costs at least the
    // first 150 ms.
    auto r = retry_io([&]() -> std::expected<void, IoError> {
        if (++calls == 1) return std::unexpected(busy());
        return {};
    });
    EXPECT_TRUE(r);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(150));
}

}  // namespace
}  // namespace vintrela
