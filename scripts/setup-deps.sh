#!/usr/bin/env bash
# Installs every Debian package that building and testing Veilpath needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev openssl
  libprotobuf-dev protobuf-compiler
  iproute2 procps openvpn
  libcurl4-openssl-dev libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format
  libsystemd-dev dbus python3-dbusmock systemd
  libgumbo-dev liblitehtml-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
  libgtk-3-dev fonts-dejavu-core
  xvfb xauth libxtst-dev libxss-dev libxrandr-dev trayer
  libminizip-dev libboost-serialization-dev
  libwebkit2gtk-4.1-dev
  libatk1.0-dev at-spi2-core libatspi2.0-dev
)

find_missing() {
  missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
}

# apt-get waits for dpkg's lock when told to, but not for the package lists' lock that
# "update" takes: try again while another installer holds it.
apt_get() {
  local tries=0
  until "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@"; do
    ((++tries < 90)) || return 1
    echo "setup-deps: apt-get $1 failed (another installer?); again in 10 s" >&2
    sleep 10
  done
}

find_missing
if ((${#missing[@]})); then
  # Two runs started together (two clones testing at once) install one after the other;
  # the second finds what the first installed.
  lock=/tmp/veilpath-setup-deps.lock
  [[ -e $lock ]] || (umask 0 && : >>"$lock") 2>/dev/null || true
  exec 9<"$lock"
  flock -w 1800 9
  find_missing
fi

if ((${#missing[@]})); then
  echo "setup-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
