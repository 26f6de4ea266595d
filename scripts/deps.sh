#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vantor need; does nothing when they are
# all present.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libelf-dev
  libsqlite3-dev libpq-dev postgresql
  qt6-base-dev libgl-dev
  xvfb xauth imagemagick fonts-dejavu-core
  gcc-avr binutils-avr avr-libc srecord
  libxml2-utils
  lintian desktop-file-utils appstream man-db groff-base dpkg-dev fakeroot bash-completion zsh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
