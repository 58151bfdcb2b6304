#!/usr/bin/env bash
# Fails when a C++ file under tests or bench uses one of QTest's check
# macros, and prints the places. Every test program there runs under
# GoogleTest, which never hears of them: a failed or timed-out one leaves the
# test body without a word and the test passes. Tests check with GoogleTest's
# ASSERT_*/EXPECT_* and wait with VELKO_WAIT_FOR (tests/common/wait_for.h).
# Comment lines are left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
macros='\b(QTRY_[A-Z0-9_]+|QVERIFY[A-Z0-9_]*|QCOMPARE[A-Z0-9_]*|QFAIL|QSKIP|QEXPECT_FAIL)\b'
found=$(grep -rnE --include='*.cpp' --include='*.h' "$macros" tests bench |
  grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|/\*|\*)' || true)
if [ -n "$found" ]; then
  echo "check-test-macros: QTest check macros in GoogleTest programs (they fail no test):" >&2
  echo "$found" >&2
  exit 1
fi
