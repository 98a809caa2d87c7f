#!/usr/bin/env bash
# Installs the Debian packages the engine, its tools and its tests need, and only those that are
# missing, so a second run with nothing to do costs a few dpkg queries and no network.
# `install-deps.sh fuzz` also installs what `make fuzz` needs (clang with libFuzzer); `make test`
# never needs it.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake pkg-config ninja-build ccache make
  # platform: window, input, audio, OpenGL/EGL through Mesa
  libsdl2-dev libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0
  # files, images, fonts, sound, movies, scripting, crypto, encodings
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev
  libogg-dev libvorbis-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  liblua5.1-0-dev libssl-dev
  # self-voicing: the synthesiser, and the desktop speech service's client library (both dlopen/spawned)
  espeak-ng libspeechd2
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the yardsticks of the layer composition and the image decoding benchmarks
  libpixman-1-dev libspng-dev
  xvfb xauth xdotool fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  ffmpeg sox vorbis-tools
)
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Refresh the package lists only when an install fails on stale ones.
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
