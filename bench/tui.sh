#!/usr/bin/env bash
# The operator's screens: the optimised vorq on a pseudo-terminal, keys written to it and the
# screen read back through libvterm (bench/tui_bench.cpp), the views against a local fake node.
# Reports the key-to-screen latency (median and 90th percentile) for the Down arrow in the menu, a
# character in a text question and the block explorer's highlight; the CPU an open view uses
# between refreshes and with them; the bytes a refresh sends when one row changes.
# Targets: latency medians within 20 ms, under 1% of one CPU between refreshes, a refresh sends
# only the cells that changed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
# The pty screen of the tests and the fake node: the test libraries.
require_packages libgtest-dev libgmock-dev libcpp-httplib-dev libvterm-dev
bash scripts/install-deps.sh build
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORQ_TESTS=ON -DVORQ_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j "$(nproc)" --target vorq vorq_bench_tui
./build-bench/vorq_bench_tui
