#!/bin/sh
# Installs, with apt-get, whatever the build and the tests need and is missing.
# Idempotent: packages already present are left alone.
set -e
pkgs="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libsdl1.2-dev pasmo sdcc opense-basic xvfb xdotool x11-utils python3 \
zlib1g-dev libpng-dev clang-14 libclang-rt-14-dev mandoc man-db zmakebas \
emscripten nodejs chromium chromium-driver python3-selenium"
missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends $missing
