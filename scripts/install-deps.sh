#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking vorq needs.
# Idempotent: does nothing (and prints nothing) when everything is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libasio-dev libfmt-dev
  libcurl4 libcurl4-openssl-dev libssl-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libvterm-dev
  python3 python3-mnemonic python3-cryptography python3-cryptography-vectors python3-nacl
  hyperfine time netcat-openbsd procps
  openssh-client openssh-server
  bash-completion zsh fish elvish bsdutils
)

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
