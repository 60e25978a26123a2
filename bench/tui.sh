#!/usr/bin/env bash
# Key-to-screen latency of the operator menu: the optimised vorq on a pseudo-terminal, keys
# written to it and the screen read back through libvterm (bench/tui_bench.cpp). Reports the
# median and 90th percentile for the Down arrow in a list and for a character in a text question.
# Target: a median within 20 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORQ_TESTS=ON -DVORQ_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorq vorq_bench_tui
./build-bench/vorq_bench_tui
