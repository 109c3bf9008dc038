#!/usr/bin/env bash
# Installs every Debian package that building and testing Veilpath needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev openssl
  libprotobuf-dev protobuf-compiler
  iproute2 procps openvpn
  libcurl4-openssl-dev libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format
  libsystemd-dev dbus python3-dbusmock systemd
  libgumbo-dev liblitehtml-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
  libgtk-3-dev fonts-dejavu-core
  xvfb xauth libxtst-dev
  libminizip-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
