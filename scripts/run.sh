#!/usr/bin/env bash
# Installs what the program needs, builds the program (not the tests or the
# benchmarks), and starts Drovana on the default SQLite database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh program
bash scripts/build.sh -DDROVANA_BUILD_TESTS=OFF -DDROVANA_BUILD_BENCH=OFF -DDROVANA_FUZZ=OFF
cd build/bin
# First start: the default SQLite database tacho.db (copied from data/tacho.db
# by the program); later starts keep whatever the settings dialog saved.
if [ ! -e options.ini ]; then
  (umask 077 && printf 'type=%s\nusername=\npassword=\naddr=\ndbname=%s\noptions=\n' \
    "$(printf QSQLITE | base64)" "$(printf tacho.db | base64)" >options.ini)
fi
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec ./Drovana "$@"
