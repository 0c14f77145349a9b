#!/usr/bin/env bash
# Installing into a prefix gives a working library, headers, tool, CMake
# package and pkg-config file. Installs the tree .ci/run built in build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing pkg-config

sh tests/install/run.sh build
