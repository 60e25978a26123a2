#!/usr/bin/env bash
# Start-up cost of vorq beside the floor of a C++ hello-world built with the same flags.
# Measures median wall time (hyperfine) and peak memory (/usr/bin/time -v) of `vorq --version`,
# `vorq --help` and `vorq config show` (temporary HOME), and prints the ratios to the floor.
# Targets: --version within 2x of the floor, config show within 3x, peak memory under 10 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages hyperfine time python3
bash scripts/build.sh >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello\n"; }
CPP
# The flags vorq's release build uses (see CMakeLists.txt).
g++ -std=c++20 -O3 -DNDEBUG -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,--as-needed -Wl,-O1 \
    -static-libstdc++ -static-libgcc "$work/hello.cpp" -o "$work/hello"

mkdir -p "$work/home/.vorq"
printf '[cli]\nauto_update_check = false\n' > "$work/home/.vorq/vorq.toml"
vorq="$PWD/build/vorq"
export HOME="$work/home"

hyperfine -N --warmup 20 --runs 300 --export-json "$work/times.json" \
    "$work/hello" "$vorq --version" "$vorq --help" "$vorq config show" >/dev/null

/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
print(f"{'command':<28}{'median ms':>10}{'x floor':>9}")
for r in results:
    name = r["command"].split("/")[-1]
    print(f"{name:<28}{r['median']*1000:>10.3f}{r['median']/floor:>9.2f}")
PY

echo
printf '%-28s%10s\n' "command" "peak KB"
for cmd in "$work/hello" "$vorq --version" "$vorq --help" "$vorq config show"; do
    kb=$( { /usr/bin/time -v $cmd >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}')
    printf '%-28s%10s\n' "${cmd##*/}" "$kb"
done
