#!/usr/bin/env bash
# Installs the Debian 12 packages Drovana needs. Only missing packages are
# installed; run as root or with sudo available.
#   install-deps.sh program   what building and running the program needs
#   install-deps.sh [all]     that, and what the tests, the sanitizer and
#                             fuzzing builds and the benchmarks need (CI)
set -euo pipefail

set_name=${1:-all}
case "$set_name" in
  program | all) ;;
  *)
    echo "usage: install-deps.sh [program|all]" >&2
    exit 2
    ;;
esac

program_packages=(
  # build
  cmake ninja-build g++ pkg-config
  # Qt 6, with the SQL drivers the settings dialog offers (clients only)
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc libqt6sql6-psql
  qt6-webengine-dev libqt6webenginecore6-bin qt6-pdf-dev libgl-dev libxkbcommon-dev
  # Russian texts of the toolkit's own dialogs (message box buttons, file and print dialogs)
  qt6-translations-l10n
  # the desktop's own file dialogs, in its language, on GTK desktops and through the XDG portal
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  # card readers (the PC/SC service and the library Quellard builds on)
  pcscd libpcsclite-dev
  # SQLite's own interface for the import's event statements (the library Qt's driver uses)
  libsqlite3-dev
  # PostgreSQL's own interface for the import's bulk insert (the library Qt's driver uses)
  libpq-dev
  # MariaDB's own interface for the same on MariaDB (the library Qt's driver uses)
  libmariadb-dev
  # signature checks of downloads, and the test keys of the card emulator (OpenSSL 3)
  libssl-dev
  # the day charts' font (Times metrics)
  fonts-liberation
)

test_packages=(
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
  # the virtual card reader of the card tests
  vsmartcard-vpcd
  # databases used by the tests
  sqlite3 mariadb-server mariadb-client odbc-mariadb unixodbc postgresql postgresql-client
  # headless display and fonts for the GUI tests and screenshots
  xvfb xauth fonts-dejavu-core
)

packages=("${program_packages[@]}")
if [ "$set_name" = all ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

# The packages start system services; Drovana's tests start their own
# private instances and need none of these.
if [ "$set_name" = all ] && command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now mariadb postgresql pcscd.socket pcscd >/dev/null 2>&1 || true
fi
