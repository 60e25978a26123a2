#!/usr/bin/env bash
# Peak memory of one command against hostile replies, beside the same command against normal
# ones: a fake node and a fake HTTP service on 127.0.0.1 send replies up to each client's byte cap
# (a node reply line of 16 MiB, a service body of 16 MiB) made of the values that cost the most
# memory once parsed, and real replies of the largest kinds the stack sends (full blocks, a mempool
# of 100 000 entries, 10 000 workers). Prints, per run, the reply's size, vorq's peak resident set
# (from wait4), its exit code, the size of its standard output and the first line of its standard
# error.
# Commands that call a node several times (node status, status, topology status, doctor, and the
# monitor view refreshed on "r" every 2 s for 30 s on a pseudo-terminal) also run against a node that
# answers every call with one of the costliest replies, so their replies meet in memory, on several
# threads where the command reads on several.
# Replies that fit are read: the largest single tokens and arrays a line holds, and a service list
# with one long text, are shown whole.
# Target: every run at or below 256 MiB.
#
#   bench/reply_memory.sh [VORQ]   VORQ: the program to measure (default: build/vorq, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/require.sh
require_packages time python3
if [ $# -ge 1 ]; then
  vorq=$(realpath "$1")
else
  bash scripts/build.sh >/dev/null
  vorq=$PWD/build/vorq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$vorq" "$work" <<'PY'
import http.server, json, os, pty, select, socketserver, subprocess, sys, threading, time

vorq, work = sys.argv[1], sys.argv[2]
MIB = 1024 * 1024
NODE_LINE_CAP = 16 * MIB
BODY_CAP = 16 * MIB


def fill(item, size, head="[", tail="]"):
    """A JSON array of `item`, repeated to just under `size` bytes with its head and tail."""
    count = (size - len(head) - len(tail)) // (len(item) + 1)
    return head + ",".join([item] * count) + tail


def entry(i):
    return {"txid": "%064x" % i, "fee": 1200 + i % 50, "size": 250, "amount": 125000000 + i,
            "from": "vorq1" + "q" * 35 + "9a7c", "nonce": i % 97}


def full_block(height):
    return {"height": height, "hash_hex": "%064x" % height, "timestamp": 1765000000 + height,
            "transactions": [entry(height * 10000 + i) for i in range(8000)]}


# Node replies by method: the JSON text of the `result` member. The line around it adds 40 bytes.
node_results = {
    "getChainInfo": json.dumps({"chain_height": 20, "tip_hash": "ab" * 32, "network": "mainnet",
                                "protocol_version": 3, "mempool_transactions": 3}),
    "getNodeInfo": json.dumps({"known_peers": 8, "pool_bind": "0.0.0.0:8444"}),
}
hostile_node = {
    "objects14": fill("{}", 14 * MIB),
    "objects16": fill("{}", NODE_LINE_CAP - 64),
    "members16": fill('{"":{}}', NODE_LINE_CAP - 64),
    "numbers16": fill("0", NODE_LINE_CAP - 64),
    "strings16": fill('""', NODE_LINE_CAP - 64),
    # One token filling the line, which the JSON library copies while it reads and reports it.
    "digits16": "1" * (NODE_LINE_CAP - 64),
    "control16": '"' + "a" * (NODE_LINE_CAP - 66) + '\x01"',
    # A refusal after megabytes of tabs: the library quotes each at eight bytes.
    "tabs16": "\t" * (NODE_LINE_CAP - 65) + "x",
}
# Replies that fit and must be read: one string filling the line, a 15 MiB hex string, an object of
# one 15 MiB member, and 3 M and 4 M numbers (just past the array's blocks of 2 Mi and 4 Mi values).
fitting_node = {
    "string16": '"' + "a" * (NODE_LINE_CAP - 66) + '"',
    "hex15": '"' + "ab" * (15 * MIB // 2) + '"',
    "member15": '{"k":"' + "c" * (15 * MIB) + '"}',
    "numbers3M": ",".join(["0"] * 3000000).join("[]"),
    "numbers4M": ",".join(["0"] * 4000000).join("[]"),
}
# A mempool of 100 000 entries, as a node sends it (its line within the cap).
node_results["mempool"] = json.dumps({"transactions": [{"txid": "%064x" % i, "fee": 1200 + i % 50, "size": 250}
                                                        for i in range(100000)]})
node_results.update(hostile_node)
node_results.update(fitting_node)
# The costliest replies every call of a several-call command gets: arrays of empty strings and of
# empty objects up to the line's cap; 2.1 M numbers (just past the array's 2 Mi-value block) and
# then empty strings up to the cap; an object of 1.3 M short members in a 14 MiB line; and a text of
# 16 MiB of bytes that are not UTF-8 (each mended to a 3-byte U+FFFD; written here as surrogate
# escapes, sent as the raw bytes).
numbers = ",".join(["0"] * 2100000)
every_call = {
    "strings16": hostile_node["strings16"],
    "objects16": hostile_node["objects16"],
    "numbers-strings16": fill('""', NODE_LINE_CAP - 64, "[" + numbers + ","),
    "members14": "{" + ",".join('"%06x":1' % i for i in range((14 * MIB) // 11)) + "}",
    "not-utf8-16": '{"network":"' + "\udcff" * (NODE_LINE_CAP - 96) + '"}',
}
answer_every_call = None
for height in range(21):
    node_results["block%d" % height] = json.dumps(full_block(height))


class NodeHandler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline()
        try:
            request = json.loads(line)
        except ValueError:
            return
        method = request.get("method")
        if method == "getBlockByHeight":
            method = "block%d" % request.get("params", {}).get("height", 0)
        result = answer_every_call or node_results.get(method, "null")
        self.wfile.write(('{"id":%s,"jsonrpc":"2.0","result":' % json.dumps(request.get("id"))).encode()
                         + result.encode(errors="surrogateescape") + b"}\n")


class NodeServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # vorq hangs up on a line it has no room for


workers = json.dumps([{"worker_id": "w-%05d" % i, "reputation": 4.0 + i % 10 / 10,
                       "capacity": "%dx A100" % (1 + i % 4)} for i in range(10000)])
http_bodies = {
    "/health": '{"status":"ok"}',
    "/qelm/workers": workers,
    "/api/v1/grants": json.dumps({"data": [{"status": "open", "title": "grant %d" % i, "amount": i}
                                           for i in range(10000)]}),
}
hostile_http = {
    "objects": fill("{}", BODY_CAP - 64),
    "members": fill('{"":{}}', BODY_CAP - 64),
    "grants": fill("{}", BODY_CAP - 64, '{"data":[', "]}"),
    "over_cap": fill("{}", 63 * MIB),
}
# Service replies that fit and must be shown: a worker named in 15 MiB, a series of 2.2 M numbers.
long_worker = json.dumps([{"worker_id": "w" * (15 * MIB), "reputation": 4.5, "capacity": "1x A100"}])
series = ",".join(["0"] * 2200000).join(['{"series":[', "]}"])


class HttpHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    bodies = {}

    def do_GET(self):
        body = self.bodies.get(self.path, '{"error":"not found"}').encode()
        self.send_response(200 if self.path in self.bodies else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except ConnectionError:  # vorq stops reading a body past its cap
            pass

    do_POST = do_GET

    def log_message(self, *args):
        pass


class HttpServer(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # vorq hangs up on a body past its cap, a view when it ends


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


node_port = serve(NodeServer(("127.0.0.1", 0), NodeHandler))
http_port = serve(HttpServer(("127.0.0.1", 0), HttpHandler))
try:  # the Bright Fold daemon's fixed port, when nothing else holds it
    fund_port = serve(HttpServer(("127.0.0.1", 8095), HttpHandler))
except OSError:
    fund_port = None

home = os.path.join(work, "home")
os.makedirs(os.path.join(home, ".vorq"))
with open(os.path.join(home, ".vorq", "vorq.toml"), "w") as f:
    f.write('[agent]\nurl = "http://127.0.0.1:%d"\nmodel = "ombrasel-v2.2"\n\n[cli]\nauto_update_check = false\n' % http_port)
    f.write('\n[node]\nrpc_host = "127.0.0.1"\nrpc_port = %d\np2p_port = 1\n' % node_port)
    for role in ("core", "edge"):
        f.write('\n[topology.%s]\nrpc_host = "127.0.0.1"\nrpc_port = %d\np2p_port = 1\npool_host = "127.0.0.1"\n'
                'pool_port = 1\n' % (role, node_port))
env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "NO_PROXY": "*"}
node = "127.0.0.1:%d" % node_port


def run(label, size, args, path=None, body=None):
    if path is not None:
        HttpHandler.bodies = dict(http_bodies, **({path: body} if body is not None else {}))
    # GNU time measures vorq alone: a child forked from this process would count its memory too.
    measured = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "rss"), vorq] + args,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(os.path.join(work, "rss")) as f:
        peak = int(f.read().split()[-1]) / 1024
    err = measured.stderr.decode(errors="replace")
    first = err.splitlines()[0] if err else ""
    causes = [l.strip() for l in err.splitlines() if l.startswith("    ")]
    note = (first + (" / " + causes[-1] if causes else ""))[:90]
    shown = len(measured.stdout) / MIB
    print(f"{label:<44}{size / MIB:>9.1f}{peak:>10.1f}{measured.returncode:>6}{shown:>9.1f}  {note}", flush=True)
    return peak


def run_view(label, size, args, seconds=30, every=2):
    """Peak memory of a full-screen view on a pseudo-terminal, refreshed with "r" every `every`
    seconds for `seconds`, then left with "q"."""
    rss = os.path.join(work, "rss")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", rss, vorq] + args, dict(env, TERM="xterm"))
    start = time.monotonic()
    next_key = start + every
    while True:
        now = time.monotonic()
        if now - start >= seconds:
            break
        if now >= next_key:
            os.write(fd, b"r")
            next_key += every
        if select.select([fd], [], [], 0.1)[0]:
            try:
                os.read(fd, 65536)  # the screen, drained so the view never blocks on it
            except OSError:
                break
    os.write(fd, b"q")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and select.select([fd], [], [], 0.1) is not None:
        try:
            if not os.read(fd, 65536):
                break
        except OSError:
            break
    _, status = os.waitpid(pid, 0)
    with open(rss) as f:
        peak = int(f.read().split()[-1]) / 1024
    print(f"{label:<44}{size / MIB:>9.1f}{peak:>10.1f}{os.waitstatus_to_exitcode(status):>6}", flush=True)
    return peak


print(f"{'run':<44}{'reply MiB':>9}{'peak MiB':>10}{'exit':>6}{'out MiB':>9}  standard error")
peaks = []
peaks.append(run("node status, normal replies", 0, ["node", "status", node]))
peaks.append(run("node blocks 20, 21 full blocks", len(node_results["block1"]) * 21, ["node", "blocks", "20", node]))
peaks.append(run("node rpc, mempool of 100 000 entries", len(node_results["mempool"]), ["node", "rpc", "mempool", "{}", node]))
for method, text in list(hostile_node.items()) + list(fitting_node.items()):
    peaks.append(run(f"node rpc, {method}", len(text), ["node", "rpc", method, "{}", node]))
node_results["getChainInfo"] = hostile_node["objects14"]
peaks.append(run("node status, getChainInfo objects14", len(hostile_node["objects14"]), ["node", "status", node]))
for name, text in every_call.items():
    answer_every_call = text
    for args in (["node", "status", node], ["status"], ["topology", "status"], ["doctor"]):
        label = "node status" if args[0] == "node" else " ".join(args)
        peaks.append(run(f"{label}, every call {name}", len(text), args))
    if name != "not-utf8-16":
        peaks.append(run_view(f"monitor 30 s, every call {name}", len(text), ["monitor"]))
answer_every_call = None

peaks.append(run("qelm workers, 10 000 workers", len(workers), ["qelm", "workers"], "/qelm/workers"))
for name, text in hostile_http.items():
    if name == "grants":
        continue
    peaks.append(run(f"qelm workers, {name}", len(text), ["qelm", "workers"], "/qelm/workers", text))
peaks.append(run("qelm workers, one named in 15 MiB", len(long_worker), ["qelm", "workers"], "/qelm/workers", long_worker))
peaks.append(run("fluxen chains, 2.2 M numbers", len(series), ["fluxen", "chains"], "/fluxen/chains", series))
if fund_port is not None:
    peaks.append(run("bright-fold grants, 10 000 grants", len(http_bodies["/api/v1/grants"]), ["bright-fold", "grants"], "/api/v1/grants"))
    peaks.append(run("bright-fold grants, objects", len(hostile_http["grants"]), ["bright-fold", "grants"], "/api/v1/grants", hostile_http["grants"]))
else:
    print("bright-fold: port 8095 is busy; its runs are left out")
print(f"\nhighest peak: {max(peaks):.1f} MiB (target <= 256: {'ok' if max(peaks) <= 256 else 'MISSED'})")
PY
