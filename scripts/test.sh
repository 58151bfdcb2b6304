#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite.
#
# A test that is skipped, disabled or not run fails the run unless
# tests/expected-skips.txt names it: install-deps.sh installs everything the
# tests need. VELKO_STRICT_SKIPS=0 lets other skips pass.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh"
# Unformatted code fails here, before anything is built; so does a QTest
# check macro in a GoogleTest program (it would fail no test).
bash "$src/scripts/check-format.sh"
bash "$src/scripts/check-test-macros.sh"
bash "$src/scripts/build.sh"
build=${VELKO_BUILD_DIR:-$src/build}
export VELKO_STRICT_SKIPS=${VELKO_STRICT_SKIPS:-1}
results="$build/Testing/results.xml"
rm -f "$results"
cd "$build"
rc=0
ctest --output-on-failure -j "${VELKO_TEST_JOBS:-$(nproc)}" --timeout 1500 --output-junit "$results" || rc=$?
if [ "$VELKO_STRICT_SKIPS" = 1 ]; then
  python3 "$src/scripts/check-skips.py" "$results" "$src/tests/expected-skips.txt" || rc=1
fi
exit $rc
