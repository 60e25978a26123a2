#!/usr/bin/env bash
# Installs the Debian packages one kind of work on vorq needs:
#
#   scripts/install-deps.sh build   what building vorq needs (compiler, CMake, the libraries, and
#                                   python3-mnemonic, whose BIP-39 word list is built into vorq)
#   scripts/install-deps.sh test    the build set, and what the tests need besides: GoogleTest,
#                                   cpp-httplib and libvterm, the Python crypto packages used as
#                                   oracles, the shells the completion scripts are tried in, and an
#                                   OpenSSH client and server (a test starts its own sshd on
#                                   loopback; the system's SSH service is not used)
#
# Idempotent: does nothing (and prints nothing) when everything is present. The benchmarks install
# nothing of their own; each checks for the tools it uses (bench/require.sh).
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config ninja-build
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libasio-dev libfmt-dev
  libcurl4 libcurl4-openssl-dev libssl-dev libutf8proc-dev
  python3-mnemonic
)
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libvterm-dev
  python3 python3-cryptography python3-cryptography-vectors python3-nacl
  procps bsdutils openssh-client openssh-server
  bash-completion zsh fish elvish
)

case "${1-}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh build|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
