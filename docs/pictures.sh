#!/usr/bin/env bash
# Regenerates the README's pictures: runs the scenarios that take them (the
# real window under Xvfb against the simulated machine) and keeps the window's
# part of their screenshots here.
#   docs/pictures.sh            (build folder: build/, or $BREVIX_RUN_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BREVIX_RUN_BUILD:-$PWD/build}
bash scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TEST_BUILD=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target scenario_tests
(cd "$build" && ctest -R '^scenario_(Boot|Production|Alignment)$' --output-on-failure --timeout 200)

# The window is 1024 x 768 at the screen's top left corner (no window manager).
keep() {
  local shot
  shot=$(ls "$build/scenarios/$1/"*-"$2".png | head -n1)
  convert "$shot" -crop 1024x768+0+0 +repage "docs/$3"
  echo "docs/$3 <- ${shot#"$build"/}"
}
keep Boot booted main-window.png
keep Production cycle-running production-cycle.png
keep Alignment alignment-end teaching-camera.png
