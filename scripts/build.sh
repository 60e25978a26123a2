#!/usr/bin/env bash
# Builds the optimised vorq into build/ (installing the packages building needs first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORQ_TESTS=OFF -DVORQ_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target vorq
