#!/usr/bin/env bash
# Installs the Debian 12 packages Drovana needs to build, run and test.
# Only missing packages are installed; run as root or with sudo available.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc
  qt6-webengine-dev libqt6webenginecore6-bin libgl-dev libxkbcommon-dev
  # Russian texts of the toolkit's own dialogs (message box buttons, file and print dialogs)
  qt6-translations-l10n
  # card readers
  pcscd libpcsclite-dev vsmartcard-vpcd
  # cryptography: signature checks and the test keys of the card emulator (OpenSSL 3)
  libssl-dev
  # databases used by the tests
  sqlite3 mariadb-server mariadb-client odbc-mariadb unixodbc
  # headless display and fonts for the GUI tests and screenshots
  xvfb xauth fonts-dejavu-core
)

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
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now mariadb pcscd.socket pcscd >/dev/null 2>&1 || true
fi
