#!/usr/bin/env python3
"""GET /metrics end to end: a real `pindrel serve` counts what this test sends it, by
function and result value, by refusal reason and by HTTP status, with a latency histogram per
function, the database's failures and the pool's sessions."""
import re
import time

import harness

SAMPLE = re.compile(r'^([a-z_]+)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')


def parse(text):
    """The exposition as {(name, ((label, value), ...)): number}, and the declared types."""
    samples, types = {}, {}
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            types[name] = kind
            continue
        if line.startswith("#") or not line:
            continue
        match = SAMPLE.match(line)
        assert match, "not a sample line: %r" % line
        labels = tuple(sorted(LABEL.findall(match.group(2) or "")))
        samples[(match.group(1), labels)] = float(match.group(3))
    return samples, types


def value(samples, name, **labels):
    return samples.get((name, tuple(sorted(labels.items()))), 0)


class MetricsTest(harness.HostTest):
    def test_counts_what_was_sent(self):
        environment = self.environment
        environment.sql("INSERT INTO GS (GSZHDM, GSZPH, PZLX, GSTIMES, GSCZLX) "
                        "VALUES (1001, '00000007', 3, 1, '1')")
        server = self.serve()
        zpma = environment.mima("00001234")
        sent = [  # (request, function, result value, refusal)
            (harness.call_message("GETKEY"), "GETKEY", "1", None),
            (harness.call_message("getkey"), "GETKEY", "1", None),
            (harness.cheque(zpma=zpma), "CHECKMA", "1", None),
            (harness.cheque(zpma="000000"), "CHECKMA", "0", "wrong_code"),
            (harness.cheque(zpma="111111"), "CHECKMA", "0", "wrong_code"),
            (harness.cheque(zph="00000007"), "CHECKMA", "0", "cheque_lost"),
            (harness.cheque(zhdm="1002"), "CHECKMA", "0", "account_mismatch"),
            (harness.register("00001234", "00001236"), "UpdateZPGL", "0", None),
            (harness.register("12A", "00001236"), "UpdateZPGL", "-1", "register_failure"),
            (harness.call_message("CHECK"), "unknown", "0", "unknown_function"),
            ("<REQUEST>", "ill_formed", "0", "ill_formed_request"),
        ]
        conn = server.http()
        for request, *_ in sent:
            self.assertEqual(server.post(request, connection=conn)[0], 200)
        conn.close()
        # The loss table is gone: the database fails, and the answer says so to the metrics.
        environment.sql("DROP TABLE GS")
        self.assertEqual(server.post(harness.cheque())[0], 200)
        sent.append((None, "CHECKMA", "0", "database_failure"))
        self.assertEqual(server.get("/no-such-page")[0], 404)
        self.assertEqual(server.get("/reply")[0], 405)
        self.assertEqual(server.post("x", path="/metrics")[0], 405)

        # A request is counted once its answer has gone out, which the client may see a
        # moment before, and requests on different connections may be counted in any order:
        # read until every one sent is in.
        def scrape():
            conn = server.http()
            conn.request("GET", "/metrics")
            response = conn.getresponse()
            text = response.read().decode("utf-8")
            conn.close()
            self.assertEqual(response.status, 200)
            self.assertEqual(response.getheader("Content-Type"),
                             "text/plain; version=0.0.4; charset=utf-8")
            return text, parse(text)

        # The scrapes are answered 200 too: what waits here counts only the requests sent.
        def all_in(samples):
            answered = sum(n for (name, _), n in samples.items() if name == "pindrel_requests_total")
            return (answered >= len(sent)
                    and value(samples, "pindrel_http_responses_total", status="404") >= 1
                    and value(samples, "pindrel_http_responses_total", status="405") >= 2)

        deadline = time.monotonic() + 10
        text, (samples, types) = scrape()
        earlier_scrapes = 0
        while not all_in(samples) and time.monotonic() < deadline:
            time.sleep(0.02)
            earlier_scrapes += 1
            text, (samples, types) = scrape()

        expected_requests, expected_refusals = {}, {}
        for _, function, result, refusal in sent:
            key = (function, result)
            expected_requests[key] = expected_requests.get(key, 0) + 1
            if refusal:
                expected_refusals[refusal] = expected_refusals.get(refusal, 0) + 1
        counted = {(dict(labels)["function"], dict(labels)["result"]): n
                   for (name, labels), n in samples.items() if name == "pindrel_requests_total"}
        self.assertEqual(counted, expected_requests, text)
        refused = {dict(labels)["reason"]: n for (name, labels), n in samples.items()
                   if name == "pindrel_refusals_total"}
        self.assertEqual(refused, expected_refusals, text)

        # Every POST to /reply was answered 200, and so were the scrapes before the last, each
        # counted once its answer had gone out; the refusals of the host have their statuses.
        ok = value(samples, "pindrel_http_responses_total", status="200")
        self.assertGreaterEqual(ok, len(sent))
        self.assertLessEqual(ok, len(sent) + earlier_scrapes)
        for status in ("404", "405"):
            self.assertEqual(value(samples, "pindrel_http_responses_total", status=status),
                             1 if status == "404" else 2, status)

        # One histogram per function, cumulative, counting each of its requests once.
        self.assertEqual(types["pindrel_request_duration_seconds"], "histogram")
        for function in {f for f, _ in expected_requests}:
            with self.subTest(function):
                buckets = sorted(
                    (float(dict(labels)["le"]), n) for (name, labels), n in samples.items()
                    if name == "pindrel_request_duration_seconds_bucket"
                    and dict(labels)["function"] == function)
                counts = [n for _, n in buckets]
                self.assertEqual(counts, sorted(counts))
                requests = sum(n for (f, _), n in expected_requests.items() if f == function)
                self.assertEqual(buckets[-1], (float("inf"), requests))
                self.assertEqual(value(samples, "pindrel_request_duration_seconds_count",
                                       function=function), requests)
                self.assertGreater(value(samples, "pindrel_request_duration_seconds_sum",
                                         function=function), 0)

        self.assertEqual(value(samples, "pindrel_database_failures_total"), 1)
        self.assertGreaterEqual(value(samples, "pindrel_db_sessions", state="idle"), 1)
        started = value(samples, "process_start_time_seconds")
        self.assertLessEqual(started, time.time())
        self.assertGreater(started, time.time() - 600)
        self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    harness.main()
