#pragma once
// Waits of the GoogleTest programs: the event loop runs until a condition
// holds, and a time-out fails the test with the condition's text. QTest's
// own check macros report to QTest only, so a GoogleTest test that used
// them would pass on a time-out (scripts/check-test-macros.sh keeps them
// out).
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The outcome of a wait, for a helper to hand to its caller, who asserts it
// (an assertion inside a helper only leaves the helper).
[[nodiscard]] inline testing::AssertionResult WaitedFor(const std::function<bool()>& condition, int ms,
                                                        const char* what)
{
    if (QTest::qWaitFor(condition, ms))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << ms << " ms in vain for: " << what;
}

// The same with the condition's own text.
#define VELKO_WAITED_FOR(condition, ms) WaitedFor([&] { return bool(condition); }, (ms), #condition)

// In a test body: waits, and on a time-out fails the test and leaves it.
#define VELKO_WAIT_FOR(condition, ms) ASSERT_TRUE(VELKO_WAITED_FOR(condition, ms))
