#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh"
# Unformatted code fails here, before anything is built; so does a QTest
# check macro in a GoogleTest program (it would fail no test).
bash "$src/scripts/check-format.sh"
bash "$src/scripts/check-test-macros.sh"
bash "$src/scripts/build.sh"
build=${VELKO_BUILD_DIR:-$src/build}
cd "$build"
ctest --output-on-failure -j "${VELKO_TEST_JOBS:-$(nproc)}" --timeout 1500
