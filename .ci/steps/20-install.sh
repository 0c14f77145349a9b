#!/usr/bin/env bash
# Installing into a prefix gives a working library, headers, tool, CMake
# package and pkg-config file.
set -euo pipefail
if ! command -v pkg-config >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq pkg-config
fi
sh tests/install/run.sh build
