#!/usr/bin/env bash
# Cost of one HTTP read-out: `vorq qelm workers` (one GET to the agent service) against a local
# fake service on 127.0.0.1, beside `curl -s` fetching the same address, in one hyperfine run.
# Prints the median wall times and their ratio. Target: vorq within 1.2x of curl.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages hyperfine python3 curl
bash scripts/build.sh >/dev/null

work=$(mktemp -d)
service_pid=""
cleanup() {
    if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A fake agent service on 127.0.0.1: canned JSON for the marketplace's worker list, until killed.
cat > "$work/fake_service.py" <<'PY'
import http.server, json, sys

WORKERS = json.dumps([
    {"worker_id": "w-%02d" % i, "reputation": 4.0 + i / 10, "capacity": "%dx A100" % (1 + i % 4)}
    for i in range(8)
]).encode()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body, status = (WORKERS, 200) if self.path == "/qelm/workers" else (b'{"error":"not found"}', 404)
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

class Server(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

with Server(("127.0.0.1", 0), Handler) as server:
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
PY
/usr/bin/python3 "$work/fake_service.py" "$work/port.tmp" &
service_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port.tmp" ] && break
    sleep 0.05
done
port=$(cat "$work/port.tmp")
url="http://127.0.0.1:$port"

mkdir -p "$work/home/.vorq"
cat > "$work/home/.vorq/vorq.toml" <<TOML
[agent]
url = "$url"
model = "ombrasel-v2.2"

[cli]
auto_update_check = false
TOML
export HOME="$work/home"
vorq="$PWD/build/vorq"
"$vorq" qelm workers | grep -q "reputation=4.0" || { echo "vorq qelm workers did not reach the fake service" >&2; exit 1; }
curl -s "$url/qelm/workers" | grep -q '"w-00"' || { echo "curl did not reach the fake service" >&2; exit 1; }

hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json "$work/times.json" \
    -n "vorq qelm workers" "$vorq qelm workers" -n "curl -s" "curl -s $url/qelm/workers" \
    >/dev/null 2>"$work/hyperfine.log"

/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
med = {x["command"]: x["median"] for x in results}
low = {x["command"]: x["min"] for x in results}
print(f"{'command':<20}{'median ms':>10}{'min ms':>9}")
for name in med:
    print(f"{name:<20}{med[name]*1000:>10.3f}{low[name]*1000:>9.3f}")
ratio = med["vorq qelm workers"] / med["curl -s"]
print(f"\nvorq / curl (median): {ratio:.2f} (target <= 1.2: {'ok' if ratio <= 1.2 else 'MISSED'})")
PY
