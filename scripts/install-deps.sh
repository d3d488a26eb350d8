#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is present it only checks and returns quickly.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev libqt6svg6 libqt6pdf6
  qt6-qpa-plugins qt6-l10n-tools
  qcoro-qt6-dev qtkeychain-qt6-dev
  libsimdjson-dev libssl-dev libsqlite3-dev libargon2-dev libcpp-httplib-dev libpq-dev
  libcurl4-openssl-dev libzstd-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography python3-zstandard python3-aiosmtpd
  gnome-keyring dbus dbus-x11 libsecret-tools openssl
  qpdf poppler-utils xvfb xauth
  postgresql
  fonts-dejavu-core
)

# The Windows layer is cross-built with MinGW-w64 and tested under Wine; the installer script is
# compiled with makensis. Optional: where they cannot be installed, the Windows tests say they
# were skipped and everything else still builds and runs.
WINDOWS_PACKAGES=(mingw-w64 wine64 wine nsis)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# Node.js and npm (for the fonts and the JSON test suite) usually come with the machine;
# Debian's own packages are only a fallback.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

optional=()
for p in "${WINDOWS_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    optional+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#optional[@]} -gt 0 ]; then
  echo "install-deps: installing ${optional[*]} (Windows cross build and tests)" >&2
  if ! $SUDO apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null; then
    echo "install-deps: ${optional[*]} could not be installed; the Windows tests will be skipped" >&2
  fi
fi
