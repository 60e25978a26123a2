# Sourced by the benchmarks. `require_packages PKG...` stops the benchmark, naming the Debian
# packages to install, when one of them is missing: a benchmark installs nothing itself beyond
# what building vorq needs (scripts/build.sh).
require_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$(basename "$0") needs the Debian packages ${missing[*]}: apt-get install ${missing[*]}" >&2
  exit 1
}
