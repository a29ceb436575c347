#!/usr/bin/env bash
# Installs what is missing, builds everything (release), and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTRANE_BUILD_TESTS=OFF
cmake --build build
scripts/demo.sh build
