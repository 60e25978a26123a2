#!/usr/bin/env bash
# Cost of the start-up update check: `vorq version` with cli.auto_update_check = true against a
# downloads endpoint that accepts connections and never answers, beside the same command with the
# check off, in one hyperfine run. The check runs detached and is abandoned when the command ends,
# so it must add nothing a user can measure.
# Target: median wall time with the check at most 1.05 x the median without it.
#
# The program measured is vorq_update_testing (the optimised vorq, taking its downloads endpoint
# from VORQ_TESTING_DOWNLOADS_URL), so the check goes to the stalling endpoint on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages hyperfine python3
bash scripts/build.sh >/dev/null
cmake --build build -j "$(nproc)" --target vorq_update_testing >/dev/null

work=$(mktemp -d)
endpoint_pid=""
cleanup() {
    if [ -n "$endpoint_pid" ]; then kill "$endpoint_pid" 2>/dev/null || true; wait "$endpoint_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The stalling endpoint: every connection is accepted and held, nothing is ever sent, until the
# client goes away.
cat > "$work/stalling.py" <<'PY'
import socket, sys, threading

def hold(connection):
    with connection:
        while connection.recv(65536):
            pass

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(128)
with open(sys.argv[1], "w") as f:
    f.write(str(listener.getsockname()[1]))
while True:
    connection, _ = listener.accept()
    threading.Thread(target=hold, args=(connection,), daemon=True).start()
PY
/usr/bin/python3 "$work/stalling.py" "$work/port.tmp" &
endpoint_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port.tmp" ] && break
    sleep 0.05
done
port=$(cat "$work/port.tmp")
export VORQ_TESTING_DOWNLOADS_URL="https://127.0.0.1:$port/api/downloads"

mkdir -p "$work/home/.vorq"
printf '[cli]\nauto_update_check = true\n' > "$work/on.toml"
printf '[cli]\nauto_update_check = false\n' > "$work/off.toml"
export HOME="$work/home"
vorq="$PWD/build/vorq_update_testing"

hyperfine -N --warmup 20 --runs 400 --export-json "$work/times.json" \
    --command-name "check off" "$vorq --config $work/off.toml version" \
    --command-name "check on" "$vorq --config $work/on.toml version" >/dev/null

/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
off, on = results["check off"], results["check on"]
print(f"{'vorq version':<16}{'median ms':>10}{'mean ms':>10}{'stddev ms':>11}")
for name, r in (("check off", off), ("check on", on)):
    print(f"{name:<16}{r['median']*1000:>10.3f}{r['mean']*1000:>10.3f}{r['stddev']*1000:>11.3f}")
ratio = on["median"] / off["median"]
print(f"median ratio on/off: {ratio:.3f} (target <= 1.05)")
sys.exit(0 if ratio <= 1.05 else 1)
PY
