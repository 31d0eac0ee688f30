#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build and the tests need that are
# missing, and says what it installs. Sourced by ./run and ./test.

QUARNEL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libfreetype-dev fonts-dejavu-core libpng-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick libgl1-mesa-dri evilwm
  clang
  libosmesa6-dev
  emscripten node-acorn chromium python3-websocket
)

quarnel_install_missing() {
  local missing=()
  local p
  for p in "${QUARNEL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds one preset: release, debug, asan, tsan or web (the page, which
# takes its data files from the release build: build that first). Configuring every time
# carries a preset's changed flags into a folder made before the change.
quarnel_build() {
  local preset="$1"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset"
}
