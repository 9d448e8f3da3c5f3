/*
 * Tests three parts of progress reporting: the throttle in ProgressReporter, the exact JSON text
 * that progress_payload and result_payload build, and how report_result treats BUSY. ThrottleTable
 * drives a reporter whose clock is a local time_point that each step moves forward. After every
 * report it compares the number of events RecordingApp holds with a running count of the steps
 * marked as sent. The last two tests put in emit hooks that refuse every emission, which shows
 * that a failed emission neither leaves BUSY set nor restarts the throttle.
 */
#include "main/progress_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/workers.h"
#include "support/case_name.h"
#include "support/recording_app.h"

namespace vintrela {
namespace {
using namespace std::chrono;

// Fractions that are not finite; the throttle table and the payload test both feed them in.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One report made `after` the one before it (or the reporter's making), and whether it goes out.
struct Step {
    // Added to the fake clock before the report; a negative value moves the clock back.
    double after_ms;
    const char* phase;
    double frac;
    // True when this report must add one event to the recording app.
    bool sent;
};

struct ThrottleCase {
    const char* what;
    std::vector<Step> steps;
};

// gtest prints a parameter with this in failure output, so only the case's description shows.
void PrintTo(const ThrottleCase& c, std::ostream* os) {
    *os << c.what;
}

class ThrottleTable : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTable, SendsOrDrops) {
    test::RecordingApp app;
    // The reporter reads the clock through a lambda that captures `now` by reference, so every
    // `+=` below changes what the next report sees.
    steady_clock::time_point now{};
    ProgressReporter reporter(app.handle(), [&] { return now; });
    std::size_t expected = 0;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& s = GetParam().steps[i];
        // Converted to the clock's own tick, so fractional milliseconds such as 15.999 reach the
        // reporter whole.
        now += duration_cast<steady_clock::duration>(duration<double, std::milli>(s.after_ms));
        reporter.report({s.phase, s.frac, ""});
        // A bool adds 0 or 1, so `expected` counts the steps marked as sent so far.
        expected += s.sent;
        EXPECT_EQ(app.events().size(), expected) << GetParam().what << ", step " << i;
    }
}

// The table sets the rule: a report goes out at once if it is the first, starts a new phase or has
// a fraction of at least 1.0, NaN or plus infinity. Otherwise it waits 16 whole milliseconds after
// the last report that went out. For example, 10 ms then 6 ms gives 16 and is sent. The wait for
// an empty phase starts at construction, so a report at 1 ms is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThrottleTable,
    ::testing::Values(
        ThrottleCase{"the first report of a run", {{0, "unpack", 0, true}}},
        ThrottleCase{"5 ms apart in one phase",
                     {{0, "files", 0.40, true}, {5, "files", 0.41, false}}},
        ThrottleCase{"15.9 ms", {{0, "files", 0.4, true}, {15.9, "files", 0.5, false}}},
        ThrottleCase{"15.999 ms counts as 15",
                     {{0, "files", 0.4, true}, {15.999, "files", 0.5, false}}},
        ThrottleCase{"16.0 ms", {{0, "files", 0.4, true}, {16.0, "files", 0.5, true}}},
        ThrottleCase{"a fraction of 1.0", {{0, "files", 0.4, true}, {1, "files", 1.0, true}}},
        ThrottleCase{"above 1.0", {{0, "files", 0.4, true}, {1, "files", 1.5, true}}},
        ThrottleCase{"a new phase", {{0, "files", 0.4, true}, {1, "links", 0.93, true}}},
        ThrottleCase{"phases compare byte for byte",
                     {{0, "files", 0.4, true}, {1, "Files", 0.5, true}}},
        ThrottleCase{"NaN at once", {{0, "files", 0.4, true}, {0, "files", kNaN, true}}},
        ThrottleCase{"plus infinity at once", {{0, "files", 0.4, true}, {0, "files", kInf, true}}},
        ThrottleCase{
            "minus infinity is throttled",
            {{0, "files", 0.4, true}, {1, "files", -kInf, false}, {16, "files", -kInf, true}}},
        ThrottleCase{"a dropped report does not restart the wait",
                     {{0, "files", 0.1, true}, {10, "files", 0.2, false}, {6, "files", 0.3, true}}},
        ThrottleCase{
            "a clock reading earlier than the last counts as no time",
            {{20, "files", 0.1, true}, {-5, "files", 0.2, false}, {21, "files", 0.3, true}}},
        ThrottleCase{"the reporter's making starts the wait for an empty phase",
                     {{1, "", 0.1, false}, {15, "", 0.2, true}}}),
    test::NameByWhat{});

// Keys come in byte order (file, frac, phase), and a whole-number fraction is still written with
// ".0".
TEST(ProgressPayload, KeysInByteOrderAndNonFiniteFractionsAsNull) {
    EXPECT_EQ(progress_payload({"files", 0.5, "README.txt"}),
              R"({"file":"README.txt","frac":0.5,"phase":"files"})");
    EXPECT_EQ(progress_payload({"unpack", 0, ""}), R"({"file":"","frac":0.0,"phase":"unpack"})");
    for (double f : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(progress_payload({"files", f, ""}), R"({"file":"","frac":null,"phase":"files"})");
    }
    // Escapes for the quotation mark, backslash and controls only; other text as UTF-8, and
    // bytes that are not UTF-8 as U+FFFD rather than an exception.
    EXPECT_EQ(
        progress_payload({"files", 1, "a\"b\\c\n\x01тема.css\xff"}),
        "{\"file\":\"a\\\"b\\\\c\\n\\u0001тема.css\uFFFD\",\"frac\":1.0,\"phase\":\"files\"}");
}

// Success puts the directory under "dir", failure puts the message under "msg", and "ok" comes
// last in byte order.
TEST(ResultPayload, DirOrMessageThenOk) {
    EXPECT_EQ(result_payload(RunOutcome("C:\\Program Files\\Vintrela")),
              R"({"dir":"C:\\Program Files\\Vintrela","ok":true})");
    EXPECT_EQ(result_payload(RunOutcome(std::unexpect, "Не удалось: \"x\"")),
              R"({"msg":"Не удалось: \"x\"","ok":false})");
    // A lone byte that is not valid UTF-8 on its own becomes U+FFFD in the message too.
    EXPECT_EQ(result_payload(RunOutcome(std::unexpect, "\xc3")),
              "{\"msg\":\"\uFFFD\",\"ok\":false}");
}

// The hook records BUSY as it stood at each emission and then refuses it. One entry of false
// proves that BUSY was cleared before the result went out and was not set again after the failure.
TEST(ReportResult, ClearsBusyBeforeTheResultGoesOutAndDropsAFailedEmission) {
    std::vector<bool> busy_seen;
    auto hooks = std::make_shared<shell::AppHandle::Hooks>();
    hooks->emit = [&](const std::string&, const std::string&) -> std::optional<std::string> {
        busy_seen.push_back(BUSY.load());
        return "refused";
    };
    const shell::AppHandle app(hooks);
    BUSY.store(true);
    report_result(app, RunOutcome("x"));
    EXPECT_EQ(busy_seen, std::vector<bool>{false});
    EXPECT_FALSE(BUSY.load());
    // A handle on nothing: the result is lost, the program stays idle.
    BUSY.store(true);
    // A default AppHandle has no hooks to emit through, yet BUSY is still cleared.
    report_result(shell::AppHandle(), RunOutcome(std::unexpect, "e"));
    EXPECT_FALSE(BUSY.load());
}

// The emission fails but the recorder still lists it. The second report comes 5 ms later in the
// same phase and is dropped, as if the first had gone out.
TEST(ProgressReporter, AFailedEmissionStillCountsAsSent) {
    test::RecordingApp app;
    app.fail_emits(true);
    steady_clock::time_point now{};
    ProgressReporter reporter(app.handle(), [&] { return now; });
    reporter.report({"files", 0.1, ""});
    now += milliseconds(5);
    reporter.report({"files", 0.2, ""});
    EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
}  // namespace vintrela
