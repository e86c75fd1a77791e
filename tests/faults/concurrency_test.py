#!/usr/bin/env python3
"""Many HTTP connections to one `pindrel serve` and many `pindrel reply` processes register
overlapping runs at once, on one SQLite file and on PostgreSQL. A checker then reads the table
and reconciles it with every answer: no duplicate key, no row of a run that was answered as
failed, every number of every run answered as stored is there, and every row belongs to a run
that covers its number."""
import collections
import os
import random
import re
import subprocess
import sys
import threading
from contextlib import closing

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
import harness  # noqa: E402
from figures import report  # noqa: E402

CONNECTIONS = 16
RUNS_PER_CONNECTION = 30
PROCESSES = 12
FIRST, SPACE = 10000, 80  # every run lies in 00010000 .. 00010079: they overlap a lot


def result_value(answer):
    found = re.search(rb"<VALUE>(.*?)</VALUE>", answer)
    return found.group(1).decode() if found else None


class ConcurrencyTest(harness.HostTest):
    def make_runs(self, count, rng, prefix):
        runs = []
        for i in range(count):
            first = FIRST + rng.randrange(SPACE)
            last = min(FIRST + SPACE - 1, first + rng.randrange(1, 20))
            runs.append(("%s%04d" % (prefix, i), "%08d" % first, "%08d" % last))
        return runs

    def test_overlapping_runs(self):
        rng = random.Random(4)
        server = self.serve("--threads", "16")
        answers = {}  # run id -> value of its answer
        lock = threading.Lock()

        def http_worker(runs):
            with closing(server.http(timeout=120)) as connection:
                for run_id, first, last in runs:
                    _, _, answer = server.post(harness.register(first, last, opcode=run_id),
                                               connection=connection)
                    with lock:
                        answers[run_id] = result_value(answer)

        def process_worker(run):
            run_id, first, last = run
            out = subprocess.run([harness.PINDREL, "reply"], input=harness.register(
                first, last, opcode=run_id).encode(), env=self.environment.env,
                capture_output=True, timeout=120)
            with lock:
                answers[run_id] = result_value(out.stdout)

        http_runs = [self.make_runs(RUNS_PER_CONNECTION, rng, "H%02d" % c) for c in range(CONNECTIONS)]
        process_runs = self.make_runs(PROCESSES, rng, "P")
        threads = [threading.Thread(target=http_worker, args=(r,)) for r in http_runs]
        threads += [threading.Thread(target=process_worker, args=(r,)) for r in process_runs]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
        self.assertFalse(any(t.is_alive() for t in threads), "a worker got no answer")

        runs = {run_id: (int(first), int(last)) for rs in http_runs + [process_runs]
                for run_id, first, last in rs}
        self.assertEqual(set(answers), set(runs))
        self.assertTrue(set(answers.values()) <= {"0", "-1"}, collections.Counter(answers.values()))
        rows = self.environment.sql("SELECT accno, zpid, pztype, opcode FROM zpgl WHERE zpid "
                                    "BETWEEN '%08d' AND '%08d'" % (FIRST, FIRST + SPACE - 1))
        keys = collections.Counter((r[0], r[1], r[2]) for r in rows)
        self.assertEqual([k for k, n in keys.items() if n > 1], [], "duplicate keys")
        by_number = {int(r[1]): r[3] for r in rows}
        for number, run_id in by_number.items():
            self.assertIn(run_id, runs, "row %08d of no run" % number)
            self.assertEqual(answers[run_id], "0",
                             "row %08d of run %s, which was answered as failed" % (number, run_id))
            first, last = runs[run_id]
            self.assertTrue(first <= number <= last, "row %08d outside run %s" % (number, run_id))
        for run_id, (first, last) in runs.items():
            if answers[run_id] == "0":
                missing = [n for n in range(first, last + 1) if n not in by_number]
                self.assertEqual(missing, [], "run %s answered as stored, numbers missing" % run_id)
        report("concurrency", "%s: %d runs (%d stored, %d failed), %d rows" % (
            self.backend, len(runs), list(answers.values()).count("0"),
            list(answers.values()).count("-1"), len(rows)))


class PostgresConcurrencyTest(ConcurrencyTest):
    backend = "postgres"


if __name__ == "__main__":
    harness.main()
