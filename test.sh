#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (ThreadSanitizer group first).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
jobs=$(nproc)

# ThreadSanitizer build of the tests labelled "tsan".
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TSAN=ON -DBREVIX_TEST_BUILD=ON >/dev/null
tsan_targets=$(cmake --build build-tsan --target help | sed -n 's/^\.\.\. \(.*_tsan\)$/\1/p' | tr '\n' ' ')
cmake --build build-tsan -j"$jobs" --target $tsan_targets
(cd build-tsan && ctest -L tsan --output-on-failure -j4)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TEST_BUILD=ON >/dev/null
cmake --build build -j"$jobs"
cd build && ctest --output-on-failure -j"$(( jobs > 8 ? 8 : jobs ))" --timeout 300
