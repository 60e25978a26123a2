#!/usr/bin/env bash
# Fuzzes one reader of outside input with libFuzzer for a number of seconds.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer flags...]   TARGET: config, wallet, node_reply or downloads_index
#   scripts/fuzz.sh build                                 builds every target and fuzzes nothing
#
# Builds the target with clang under AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (installing clang and libFuzzer from Debian when they are missing), then fuzzes it
# starting from the committed seeds in fuzz/corpus/TARGET/ with the tokens of fuzz/TARGET.dict.
# New corpus entries go to build-fuzz/corpus/TARGET/ and a crashing input to
# build-fuzz/crashes/TARGET/, never into the repository. Prints libFuzzer's summary; exits
# non-zero when it found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(config wallet node_reply downloads_index)
usage() {
  echo "usage: scripts/fuzz.sh config|wallet|node_reply|downloads_index SECONDS [libFuzzer flags...]" >&2
  echo "       scripts/fuzz.sh build" >&2
  exit 2
}
if [ "${1-}" = build ] && [ $# -eq 1 ]; then
  target=build
else
  [ $# -ge 2 ] || usage
  target=$1
  seconds=$2
  shift 2
  [[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
  case "$target" in
    config | wallet | node_reply | downloads_index) ;;
    *) usage ;;
  esac
fi
# Longest input: far inside each reader's own hard limits (a reply line may hold 16 MiB) and long
# enough for every structure the readers know, their nesting limits included.
max_len=4096

bash scripts/install-deps.sh build
# clang and the libFuzzer and sanitizer runtimes; only this script needs them, so they are not in
# install-deps.sh.
packages=(clang libfuzzer-14-dev libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Optimised, with debug lines and with assertions left on (no NDEBUG).
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVORQ_SANITIZE=ON -DVORQ_FUZZ=ON -DVORQ_TESTS=OFF \
  -DVORQ_WERROR=ON "${launcher[@]}" >/dev/null
if [ "$target" = build ]; then
  cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/vorq_fuzz_}"
  echo "built ${targets[*]/#/build-fuzz/vorq_fuzz_}"
  exit 0
fi
cmake --build build-fuzz -j "$(nproc)" --target "vorq_fuzz_$target"

corpus=build-fuzz/corpus/$target
crashes=build-fuzz/crashes/$target
log=build-fuzz/fuzz-$target.log
mkdir -p "$corpus" "$crashes"

status=0
# The scratch corpus comes first: libFuzzer writes new entries into the first folder only.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "build-fuzz/vorq_fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -dict="fuzz/$target.dict" -print_final_stats=1 -artifact_prefix="$crashes/" "$@" \
  "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 ||
  status=$?

if [ "$status" -ne 0 ]; then
  # The fault report: from the sanitizer's or libFuzzer's first error line to the end (or, when
  # libFuzzer did not start, its last words).
  report=$(sed -n '/^==[0-9]*==\|^[^ ]*: runtime error\|deadly signal\|ERROR: libFuzzer/,$p' "$log")
  if [ -n "$report" ]; then echo "$report"; else tail -n 20 "$log"; fi
  echo "fuzzing $target stopped with a fault (status $status); input saved in $crashes/, full log in $log" >&2
  exit "$status"
fi
grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs|^stat::' "$log" || true
echo "corpus: $(find "$corpus" -type f | wc -l) inputs in $corpus (seeds: $(find "fuzz/corpus/$target" -type f | wc -l)); full log in $log"
