#!/usr/bin/env bash
# Cost of the password-protected wallet operations: `vorq wallet new --password-env` (random key,
# PBKDF2-HMAC-SHA256 with 210000 iterations, AES-256-GCM, owner-only write) and `vorq wallet
# reveal` of such a file (one derivation with the file's count, decryption), against the key
# derivation alone as Python's hashlib and the openssl program (both OpenSSL) compute it, and
# Python's own start-up, which the first reference includes.
# Target: each command within 1.3x of the derivation alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages hyperfine python3
bash scripts/build.sh >/dev/null

vorq="$PWD/build/vorq"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.vorq" "$work/run"
# Loopback settings and no start-up update check: the runs touch no network.
cat > "$work/home/.vorq/vorq.toml" <<'TOML'
[node]
rpc_host = "127.0.0.1"
rpc_port = 1
p2p_port = 1

[cli]
auto_update_check = false
TOML

export HOME="$work/home"
export VORQ_BENCH_PW="bench password"
cd "$work/run"
"$vorq" wallet new --password-env VORQ_BENCH_PW -o reveal.json >/dev/null

hyperfine --warmup 3 --min-runs 20 --export-markdown "$work/result.md" \
    -n 'pbkdf2 alone (python3 hashlib)' \
    "/usr/bin/python3 -c \"import hashlib; hashlib.pbkdf2_hmac('sha256', b'pw', b'salt'*4, 210000)\"" \
    -n 'pbkdf2 alone (openssl kdf)' \
    "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:pw -kdfopt salt:saltsaltsaltsalt -kdfopt iter:210000 PBKDF2" \
    -n 'python3 start-up alone' \
    "/usr/bin/python3 -c pass" \
    -n 'vorq wallet new --password-env' \
    "'$vorq' wallet new --force --password-env VORQ_BENCH_PW -o new.json" \
    -n 'vorq wallet reveal' \
    "'$vorq' wallet reveal -w reveal.json --password-env VORQ_BENCH_PW"
cat "$work/result.md"
