#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the application need.
# Asks dpkg first, so a second run installs nothing. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache git
  juce-modules-source juce-tools
  libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
  libgtest-dev googletest
  clang clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils xdotool
  fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji fonts-symbola
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Missing packages and no sudo: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
