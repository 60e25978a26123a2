#!/usr/bin/env bash
# Cost of one node read-out: `vorq node status` (two JSON-RPC round trips, getChainInfo and
# getNodeInfo, one connection each) against a local fake node, beside the floor of a C++
# hello-world, `vorq --version`, and the same two requests sent by netcat.
# Targets: node status within 3x of the floor, and no slower than --version by more than the two
# round trips (netcat's pair less two process starts at the floor).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages hyperfine python3 netcat-openbsd
bash scripts/build.sh >/dev/null

work=$(mktemp -d)
node_pid=""
cleanup() {
    if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null || true; wait "$node_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello\n"; }
CPP
# The flags vorq's release build uses (see CMakeLists.txt), as bench/startup.sh.
g++ -std=c++20 -O3 -DNDEBUG -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,--as-needed -Wl,-O1 \
    -static-libstdc++ -static-libgcc "$work/hello.cpp" -o "$work/hello"

# A fake node on 127.0.0.1: one JSON-RPC reply line per request line, canned results, until killed.
cat > "$work/fake_node.py" <<'PY'
import json, socketserver, sys

RESULTS = {
    "getChainInfo": {"chain_height": 123456, "mempool_transactions": 3, "network": "mainnet",
                     "protocol_version": 3, "tip_hash": "ab" * 32},
    "getNodeInfo": {"known_peers": 8, "pool_bind": "0.0.0.0:8444"},
}

class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            try:
                request = json.loads(line)
                reply = {"id": request.get("id"), "jsonrpc": "2.0", "result": RESULTS[request["method"]]}
            except Exception:
                reply = {"error": {"code": -32601, "message": "Method not found"}, "id": None, "jsonrpc": "2.0"}
            self.wfile.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
            self.wfile.flush()

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

with Server(("127.0.0.1", 0), Handler) as server:
    with open(sys.argv[1], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
PY
/usr/bin/python3 "$work/fake_node.py" "$work/port.tmp" &
node_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port.tmp" ] && break
    sleep 0.05
done
port=$(cat "$work/port.tmp")

mkdir -p "$work/home/.vorq"
cat > "$work/home/.vorq/vorq.toml" <<TOML
[cli]
auto_update_check = false

[topology.core]
rpc_host = "127.0.0.1"
rpc_port = $port
p2p_port = 1
pool_host = "127.0.0.1"
pool_port = 1
TOML
export HOME="$work/home"
vorq="$PWD/build/vorq"
"$vorq" node status | grep -q "Reachable" || { echo "vorq node status did not reach the fake node" >&2; exit 1; }

# The two request lines vorq sends, one connection each.
printf '{"id":1,"jsonrpc":"2.0","method":"getChainInfo","params":{}}\n' > "$work/chain.req"
printf '{"id":1,"jsonrpc":"2.0","method":"getNodeInfo","params":{}}\n' > "$work/info.req"
nc_pair="nc -N 127.0.0.1 $port < $work/chain.req > /dev/null; nc -N 127.0.0.1 $port < $work/info.req > /dev/null"
# The same two netcat starts with nothing to talk to (a refused connect), to take the process
# starts and the shell off the pair.
nc_starts="nc -z 127.0.0.1 1 2>/dev/null; nc -z 127.0.0.1 1 2>/dev/null; true"

# One run, without a shell except where netcat's redirections need one.
hyperfine -N --warmup 20 --runs 300 --export-json "$work/times.json" \
    -n floor "$work/hello" -n "vorq node status" "$vorq node status" -n "vorq --version" "$vorq --version" \
    -n "sh + nc x2 requests" "sh -c '$nc_pair'" -n "sh + nc x2 starts" "sh -c '$nc_starts'" \
    >/dev/null 2>"$work/hyperfine.log"

/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
med = {x["command"]: x["median"] for x in results}
low = {x["command"]: x["min"] for x in results}
print(f"{'command':<24}{'median ms':>10}{'x floor':>9}{'min ms':>9}")
for name in med:
    print(f"{name:<24}{med[name]*1000:>10.3f}{med[name]/med['floor']:>9.2f}{low[name]*1000:>9.3f}")
print()
for label, r in (("median", med), ("min", low)):
    floor, status, version = r["floor"], r["vorq node status"], r["vorq --version"]
    round_trips = r["sh + nc x2 requests"] - r["sh + nc x2 starts"]
    extra = status - version
    print(f"{label:>6}: node status / floor {status/floor:.2f} (target <= 3: {'ok' if status <= 3 * floor else 'MISSED'}); "
          f"node status - --version {extra*1000:.3f} ms vs two round trips {round_trips*1000:.3f} ms "
          f"({'ok' if extra <= round_trips else 'MISSED'})")
PY
