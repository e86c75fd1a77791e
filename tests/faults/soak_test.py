#!/usr/bin/env python3
"""A bounded soak of one `pindrel serve` over HTTP: mixed CHECKMA, GETKEY, ISEXISTZPID and
UpdateZPGL from many keep-alive connections, every answer checked against the result it must
have. In the last part, hostile clients join (oversized bodies, one-byte-a-second senders, many
idle connections, malformed HTTP); they must be cut off while the well-behaved clients keep
being served. Afterwards every registered run is in the table, and the server's resident memory
and open descriptors after the warm-up stayed flat within the tolerance printed.

SOAK_SECONDS sets the length (default 120); SOAK_BACKEND sqlite or postgres (default)."""
import os
import random
import re
import statistics
import sys
import threading
import time
from contextlib import closing

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
import harness  # noqa: E402
from answers import value_and_message  # noqa: E402
from figures import report  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "120"))
CLIENTS = 16
CHEQUES = ["%08d" % (20000 + i) for i in range(12)]
REGISTERED = ("00030000", "00030009")  # registered first: ISEXISTZPID must find it taken
FREE = ("00039000", "00039009")        # never registered
# Growth allowed from the end of the warm-up to the end: resident memory 10 % + 16 MiB (the
# allocator keeps freed memory and the access log buffers grow), descriptors 8.
RSS_FACTOR, RSS_SLACK, FD_SLACK = 1.10, 16 << 20, 8
MAX_BODY = 65536


def process_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))
    return rss, len(os.listdir("/proc/%d/fd" % pid))


class SoakTest(harness.HostTest):
    backend = os.environ.get("SOAK_BACKEND", "postgres")

    def test_soak_with_hostile_clients(self):
        env = self.environment
        codes = {zph: env.mima(zph) for zph in CHEQUES}
        server = self.serve("--threads", "8", "--max-body", str(MAX_BODY), "--timeout", "5",
                            "--request-deadline", "3")
        pid = server.process.pid
        self.assertEqual(server.post(harness.register(*REGISTERED))[0], 200)

        start = time.monotonic()
        warm_at, hostile_at, end_at = start + SECONDS * 0.2, start + SECONDS * 0.6, start + SECONDS
        figures = {"start": process_figures(pid)}
        lock = threading.Lock()
        wrong, registered, latencies = [], [], {"normal": [], "hostile": []}
        counts = {"requests": 0}

        def expect(kind, rng, serial):
            """A request and the check of its answer."""
            if kind == "checkma":
                zph = rng.choice(CHEQUES)
                good = rng.random() < 0.7
                code = codes[zph] if good else "%06d" % ((int(codes[zph]) + 1) % 1000000)
                return harness.cheque(zph=zph, zpma=code), (lambda v, m: v == ("1" if good else "0")
                                                            and (good or m))
            if kind == "getkey":
                return harness.call_message("GETKEY"), lambda v, m: v == "1" and m == harness.CENTRE_KEY
            if kind == "isexist":
                taken = rng.random() < 0.5
                first, last = REGISTERED if taken else FREE
                return (harness.call_message("ISEXISTZPID", "<CheckNoBegin>%s</CheckNoBegin>"
                                             "<CheckNoEnd>%s</CheckNoEnd>" % (first, last)),
                        lambda v, m: v == ("0" if taken else "1"))
            first = 40000 + serial * 4
            run = ("%08d" % first, "%08d" % (first + 2))
            with lock:
                registered.append(run)
            return harness.register(*run, opcode="S%d" % serial), lambda v, m: v == "0"

        serials = iter(range(10 ** 9))

        def client(index):
            rng = random.Random(index)
            with closing(server.http(timeout=60)) as connection:
                while time.monotonic() < end_at:
                    kind = rng.choice(["checkma", "checkma", "getkey", "isexist", "register"])
                    with lock:
                        serial = next(serials)
                    request, check = expect(kind, rng, serial)
                    sent = time.monotonic()
                    status, _, answer = server.post(request, connection=connection)
                    took = time.monotonic() - sent
                    value, message = value_and_message(answer)
                    with lock:
                        counts["requests"] += 1
                        if sent > warm_at:
                            latencies["hostile" if sent > hostile_at else "normal"].append(took)
                        if status != 200 or not check(value, message):
                            wrong.append((kind, status, value, message[:80]))

        hostile = {"oversized": 0, "slow": 0, "idle": 0, "malformed": 0, "not cut off": []}

        def oversized():
            while time.monotonic() < end_at:
                with closing(server.connect()) as s:
                    s.sendall(b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                              % (MAX_BODY * 16) + b"x" * 65536)
                    answer = s.recv(4096)
                    with lock:
                        if answer.startswith(b"HTTP/1.1 413 "):
                            hostile["oversized"] += 1
                        else:
                            hostile["not cut off"].append(("oversized", answer[:60]))
                time.sleep(0.05)

        def slow_sender():
            while time.monotonic() < end_at:
                with closing(server.connect()) as s:
                    began = time.monotonic()
                    try:
                        for byte in b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n":
                            s.sendall(bytes([byte]))
                            if harness.readable(s, 1.0):  # one byte a second, until cut off
                                break
                    except OSError:
                        pass
                    cut = harness.readable(s, 0) or time.monotonic() - began < 40
                    with lock:
                        if cut:
                            hostile["slow"] += 1
                        else:
                            hostile["not cut off"].append(("slow sender", time.monotonic() - began))

        def idle_crowd():
            crowd = [server.connect() for _ in range(200)]
            with lock:
                hostile["idle"] += len(crowd)
            time.sleep(min(8, max(0, end_at - time.monotonic())))
            closed = sum(1 for s in crowd if harness.readable(s, 0) and s.recv(1) == b"")
            with lock:
                if closed < len(crowd):
                    hostile["not cut off"].append(("idle", len(crowd) - closed))
            for s in crowd:
                s.close()

        def malformed():
            lines = [b"GARBAGE\r\n\r\n", b"POST /reply HTTP/9.9\r\n\r\n", b"\x00\xff\r\n\r\n",
                     b"POST /reply HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
                     b"POST /reply HTTP/1.1\r\nHost: x\r\n" + b"X: " + b"y" * 100000 + b"\r\n\r\n"]
            while time.monotonic() < end_at:
                for line in lines:
                    with closing(server.connect()) as s:
                        try:
                            s.sendall(line)
                            answer = harness.read_until_closed(s)
                        except OSError:
                            answer = b""
                        with lock:
                            if answer == b"" or re.match(rb"HTTP/1\.[01] [45]\d\d ", answer):
                                hostile["malformed"] += 1
                            else:
                                hostile["not cut off"].append(("malformed", line[:20], answer[:60]))
                time.sleep(0.1)

        clients = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for t in clients:
            t.start()
        time.sleep(max(0, warm_at - time.monotonic()))
        figures["warm"] = process_figures(pid)
        time.sleep(max(0, hostile_at - time.monotonic()))
        attackers = [threading.Thread(target=f) for f in (oversized, slow_sender, idle_crowd, malformed)]
        for t in attackers:
            t.start()
        for t in clients + attackers:
            t.join(SECONDS + 120)
        self.assertFalse(any(t.is_alive() for t in clients + attackers), "a client hangs")
        time.sleep(1)
        figures["end"] = process_figures(pid)

        def quantiles(values):
            values = sorted(values)
            return (statistics.median(values) * 1000, values[int(len(values) * 0.99) - 1] * 1000)

        normal, under_attack = quantiles(latencies["normal"]), quantiles(latencies["hostile"])
        report("soak", "soak %s: %.0f s, %d requests from %d connections, %d runs registered, %d wrong" % (
            self.backend, SECONDS, counts["requests"], CLIENTS, len(registered), len(wrong)))
        for phase in ("start", "warm", "end"):
            report("soak", "  %-5s RSS %.1f MiB, %d descriptors" % (
                phase, figures[phase][0] / 2 ** 20, figures[phase][1]))
        report("soak", "  latency p50/p99: %.2f/%.2f ms normally, %.2f/%.2f ms with hostile clients" % (
            normal + under_attack))
        report("soak", "  hostile clients cut off: %d oversized, %d slow senders, %d idle, %d malformed" % (
            hostile["oversized"], hostile["slow"], hostile["idle"], hostile["malformed"]))

        self.assertEqual(wrong[:10], [], "wrong answers")
        self.assertEqual(hostile["not cut off"][:10], [], "hostile clients not cut off")
        self.assertIsNone(server.process.poll())
        rows = env.sql("SELECT zpid FROM zpgl WHERE zpid >= '00040000'")
        stored = {r[0] for r in rows}
        missing = [run for run in registered
                   if not {"%08d" % n for n in range(int(run[0]), int(run[1]) + 1)} <= stored]
        self.assertEqual(missing[:10], [], "registered runs missing")
        self.assertEqual(len(stored), 3 * len(registered))
        warm_rss, warm_fds = figures["warm"]
        self.assertLessEqual(figures["end"][0], warm_rss * RSS_FACTOR + RSS_SLACK, "memory grew")
        self.assertLessEqual(figures["end"][1], warm_fds + FD_SLACK, "descriptors grew")
        # A generous bound only; the figures above are the measurement.
        self.assertLess(under_attack[1], max(1000, 20 * normal[1]), "served far slower under attack")


if __name__ == "__main__":
    harness.main()
