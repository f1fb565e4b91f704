#!/usr/bin/env bash
# Makes the README's screenshots (docs/images/*.png) from the generated demo
# fleet, offscreen: builds make_screenshots (it needs the tests' image
# builder) and runs it. Commit the PNGs it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
fi
cmake --build "$BUILD_DIR" --target make_screenshots
export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
"$BUILD_DIR/bin/make_screenshots" docs/images
