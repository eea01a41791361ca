#!/usr/bin/env bash
# Installs every Debian 12 package that Velkad's build, tests and demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3 openssl
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth
  # Qt 5.15
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5opengl5-dev
  qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls2 qtquickcontrols2-5-dev
  qtlocation5-dev qtpositioning5-dev qml-module-qtlocation qml-module-qtpositioning
  qtwebengine5-dev qttools5-dev qttools5-dev-tools
  # 3D view
  libopenscenegraph-dev libgl-dev libglu1-mesa-dev
  # geo
  libgdal-dev gdal-bin libproj-dev proj-data proj-bin
  # maths and solvers
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-serialization-dev
  libboost-program-options-dev libboost-graph-dev
  libeigen3-dev libcgal-dev libceres-dev libsuitesparse-dev libgmp-dev libnanoflann-dev
  # meshes, archives, metadata, media, images
  libopenmesh-dev libarchive-dev libexiv2-dev libtiff-dev
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev
  libopencv-dev libopencv-contrib-dev vc-dev libassimp-dev
  # text, astronomy, XML, reports
  libmstch-dev libnova-dev libxml2-dev libxml2-utils wkhtmltopdf
  # headless rendering check of the quality report
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  echo "install-deps: installing ${#missing[@]} packages"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js runs the independent LAZ decoder of the tests (optional: without it
# those tests skip). A Node.js that is already there, with its npm, is used
# as it is; otherwise Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: installing nodejs and npm"
  { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends nodejs npm; } \
    || echo "install-deps: warning: nodejs and npm could not be installed; the LAZ cross-check tests will skip" >&2
fi

# The npm package laz-perf, the independent LAZ decoder the tests compare
# with, goes to a cache folder outside the repository (VELKAD_NODE_DIR,
# default ~/.cache/velkad/node). Offline, the LAZ cross-check tests skip.
LAZ_PERF_VERSION=0.0.7
LAZ_PERF_INTEGRITY=sha512-2xRqm/f/2UqDS5qqkjOyDb6uVIjkVw6SGmQlMoTQliVWkZhPfIbUJTubUl3mTloaWqKcjlS/urmP1CYoxelsEg==
NODE_DIR=${VELKAD_NODE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velkad/node}
if [ -f "$NODE_DIR/node_modules/laz-perf/package.json" ] \
   && grep -q "\"version\": \"$LAZ_PERF_VERSION\"" "$NODE_DIR/node_modules/laz-perf/package.json"; then
  echo "install-deps: laz-perf $LAZ_PERF_VERSION present"
elif command -v npm >/dev/null 2>&1; then
  # The package is fetched as a tarball and installed only when its SHA-512
  # is the one recorded here: no other code than the reviewed release runs.
  mkdir -p "$NODE_DIR"
  pack_dir=$(mktemp -d)
  tarball=""
  if (cd "$pack_dir" && timeout 300 npm pack --silent "laz-perf@$LAZ_PERF_VERSION" >/dev/null 2>&1); then
    tarball=$(ls "$pack_dir"/laz-perf-*.tgz 2>/dev/null | head -1)
  fi
  if [ -n "$tarball" ] \
     && [ "sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)" = "$LAZ_PERF_INTEGRITY" ] \
     && timeout 300 npm install --prefix "$NODE_DIR" --no-save --no-audit --no-fund --ignore-scripts \
          --loglevel=error "$tarball" >/dev/null 2>&1; then
    echo "install-deps: laz-perf $LAZ_PERF_VERSION installed in $NODE_DIR"
  else
    echo "install-deps: warning: laz-perf could not be fetched and checked; the LAZ cross-check tests will skip" >&2
  fi
  rm -rf "$pack_dir"
else
  echo "install-deps: warning: npm not found; the LAZ cross-check tests will skip" >&2
fi
