#!/usr/bin/env bash
# Installs every package that building, running and testing the shell needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev libicu-dev
  libgtest-dev libbenchmark-dev
  # run
  libwebkit2gtk-4.1-0 speech-dispatcher espeak-ng ca-certificates xdg-utils
  # test: display, window manager, keyring, namespaces, TLS
  xvfb xauth openbox x11-utils x11-apps xdotool dbus dbus-x11 gnome-keyring libsecret-tools curl
  iproute2 util-linux openssl python3 procps
  # test: a headless Wayland compositor, where GTK draws the window's title bar itself
  weston
  # test: a single-byte locale built on the fly
  locales
  # test: the libFuzzer targets (tools/fuzz): clang, its sanitizer runtimes and symbolizer
  clang-16 libclang-rt-16-dev llvm-16
  # checks: format (tools/check-format) and lint (tools/lint)
  clang-format-14 clang-tidy-16
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
