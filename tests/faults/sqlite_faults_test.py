#!/usr/bin/env python3
"""A long-lived `pindrel serve` on an SQLite seal database that goes bad under it: made
read-only, locked by another process, deleted, truncated, its header or random pages
overwritten. Whatever happens: the server keeps running, no answer claims a success that is
not true, no empty database takes the place of a missing or broken one, and the cause of every
failed request is logged."""
import os
import random
import sqlite3
import subprocess
import sys
import time
from contextlib import closing

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
import harness  # noqa: E402
from answers import check_cause_logged, value_and_message  # noqa: E402
from figures import report  # noqa: E402

RUN = ("00005001", "00005003")        # the run each case tries to register
TAKEN = ("00006001", "00006002")      # registered before the fault: ISEXISTZPID must not say free
CAUSE = r"(?i)sqlite|database|disk|locked|readonly|read-only|no such file"


class SqliteFaultTest(harness.HostTest):
    def setUp(self):
        super().setUp()
        env = self.environment
        env.env["PINDREL_DRIVES"] = env.path("drives")
        env.env["PINDREL_DB_COMMAND_TIMEOUT"] = "3"
        self.db = env.path("data", "seal.db")
        self.code = env.mima()
        self.server = self.serve()
        # Warm: the server holds pooled sessions on the file before it goes bad.
        self.assertEqual(self.ask(harness.register(*TAKEN))[0], "0")
        self.assertEqual(self.ask(harness.cheque(zpma=self.code))[0], "1")

    def ask(self, request):
        # A locked file holds a request for the busy time-out of each statement.
        with closing(self.server.http(timeout=120)) as connection:
            status, _, answer = self.server.post(request, connection=connection)
        self.assertEqual(status, 200, answer)
        return value_and_message(answer)

    def stored(self, first, last):
        """The cheque numbers of the run found in the file, read by SQLite itself; None when
        the file cannot be read."""
        try:
            with closing(sqlite3.connect("file:%s?mode=ro" % self.db, uri=True)) as db:
                rows = db.execute("SELECT zpid FROM zpgl WHERE zpid BETWEEN ? AND ?",
                                  (first, last)).fetchall()
            return sorted(r[0] for r in rows)
        except sqlite3.DatabaseError:
            return None

    def logged(self):
        """The server's standard error and its error.txt, as one text."""
        error_txt = self.environment.path("drives", "c", "errorpath", "error.txt")
        text = self.server.errors()
        if os.path.exists(error_txt):
            with open(error_txt, "rb") as f:
                text += f.read().decode("gbk", "replace")
        return text

    def check_answers(self, fault, writes_fail=True, reads_fail=True):
        """Asks all four functions on the faulted file; checks what each answer may claim, and
        that the cause of a failed register is in the log."""
        value, message = self.ask(harness.register(*RUN))
        failure_message = message
        stored = self.stored(*RUN)
        if value == "0":
            self.assertEqual(stored, list(RUN[:1]) + ["00005002", RUN[1]],
                             "%s: UpdateZPGL answered success for a run not stored" % fault)
        else:
            self.assertEqual(value, "-1", fault)
            self.assertTrue(message, "%s: a failed UpdateZPGL without a cause" % fault)
            self.assertIn(stored, (None, []), "%s: a failed run left rows" % fault)
        if writes_fail:
            self.assertEqual(value, "-1", "%s: the write cannot have worked" % fault)

        free, message = self.ask(harness.call_message(
            "ISEXISTZPID", "<CheckNoBegin>%s</CheckNoBegin><CheckNoEnd>%s</CheckNoEnd>" % TAKEN))
        self.assertNotEqual(free, "1", "%s: ISEXISTZPID calls a registered range free" % fault)
        if reads_fail:
            self.assertEqual(free, "0", fault)
            self.assertTrue(message, fault)

        accepted, message = self.ask(harness.cheque(zpma=self.code))
        if reads_fail:
            self.assertEqual(accepted, "0", "%s: CHECKMA accepted without its lookups" % fault)
            self.assertTrue(message, fault)

        self.assertEqual(self.ask(harness.call_message("GETKEY"))[0], "1", fault)
        self.assertIsNone(self.server.process.poll(), "%s: the server ended" % fault)
        health = self.server.get("/healthz")
        if reads_fail:
            self.assertEqual(health[0], 503, "%s: /healthz calls a database healthy that cannot be read" % fault)
            self.assertIn("the seal database", health[1], fault)
        else:
            self.assertIn(health[0], (200, 503), fault)
        if value == "-1":
            # The whole log: a failure identical to one logged in the last minute is counted,
            # not written again, and its answer names the line already written.
            check_cause_logged(self, fault, failure_message, self.logged(), CAUSE)
        report("sqlite_faults", "%s: UpdateZPGL %s, ISEXISTZPID %s, CHECKMA %s — %s" %
              (fault, value, free, accepted, message[:80]))

    def delete_database(self):
        for name in ("seal.db", "seal.db-wal", "seal.db-shm"):
            if os.path.exists(self.environment.path("data", name)):
                os.remove(self.environment.path("data", name))

    def test_deleted_file_is_not_replaced(self):
        self.delete_database()
        self.check_answers("deleted")
        self.assertFalse(os.path.exists(self.db), "an empty database took the deleted one's place")

    def test_truncated_and_overwritten_files(self):
        size = os.path.getsize(self.db)
        cases = [
            ("truncated to 100 bytes", lambda f: f.truncate(100)),
            ("truncated to half", lambda f: f.truncate(size // 2)),
            ("corrupt header", lambda f: (f.seek(0), f.write(b"not a database!!" * 4))),
        ]
        self.checkpoint()
        with open(self.db, "rb") as f:
            pristine = f.read()
        for fault, damage in cases:
            with self.subTest(fault):
                self.restore(pristine)
                with open(self.db, "r+b") as f:
                    damage(f)
                with open(self.db, "rb") as f:
                    damaged = f.read()
                self.check_answers(fault, reads_fail=fault != "truncated to half")
                with open(self.db, "rb") as f:
                    now = f.read()
                self.assertEqual(now[:100], damaged[:100],
                                 "%s: the file was rewritten" % fault)

    def test_random_pages(self):
        self.checkpoint()
        rng = random.Random(15)
        with open(self.db, "r+b") as f:
            page = 4096
            pages = os.path.getsize(self.db) // page
            for _ in range(max(1, pages // 2)):
                f.seek(rng.randrange(1, pages) * page + rng.randrange(0, page - 64))
                f.write(bytes(rng.randrange(256) for _ in range(64)))
        self.check_answers("random pages", writes_fail=False, reads_fail=False)

    def test_read_only_file(self):
        # A session opened before the change keeps writing, and truly stores; the server that
        # opens the file after it must refuse the run.
        self.server.stop()
        self.checkpoint()
        data = self.environment.path("data")
        if os.geteuid() == 0:
            # File modes do not stop root: the folder is mounted read-only over itself.
            if subprocess.run(["mount", "--bind", data, data]).returncode != 0:
                self.skipTest("cannot bind-mount the data folder read-only")
            self.addCleanup(subprocess.run, ["umount", "--lazy", data])
            subprocess.run(["mount", "-o", "remount,ro,bind", data], check=True)
        else:
            os.chmod(self.db, 0o444)
            os.chmod(data, 0o555)
            self.addCleanup(os.chmod, data, 0o755)
        self.server = self.serve()
        self.check_answers("read-only", reads_fail=False)

    def test_locked_by_another_process(self):
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import sqlite3,sys,time\n"
             "db=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
             "db.execute('BEGIN EXCLUSIVE')\n"
             "db.execute(\"INSERT INTO zpgl (accno, zpid, pztype) VALUES ('x','1','3')\")\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n"
             "db.execute('ROLLBACK')\n", self.db],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        started = time.monotonic()
        self.check_answers("locked", reads_fail=False)
        report("sqlite_faults", "locked: answers after %.1f s" % (time.monotonic() - started))
        holder.stdin.close()
        holder.wait(10)
        self.assertEqual(self.ask(harness.register(*RUN))[0], "0", "no service after the lock")
        self.assertEqual(self.stored(*RUN), [RUN[0], "00005002", RUN[1]])

    def test_disk_full_while_registering(self):
        """The data folder on a small file system filled up: a long run does not fit."""
        self.server.stop()
        self.checkpoint()
        data = self.environment.path("data")
        saved = self.environment.path("saved")
        os.rename(data, saved)
        os.makedirs(data)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", data],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "--lazy", data])
        subprocess.run(["cp", "-a", saved + "/.", data], check=True)
        with open(os.path.join(data, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        os.remove(os.path.join(data, "filler"))
        with open(os.path.join(data, "filler"), "wb") as f:  # leave about 64 KiB free
            f.write(b"\0" * (os.statvfs(data).f_bavail * os.statvfs(data).f_frsize - 65536))
        self.server = self.serve()
        run = ("00009000", "00011999")  # 3000 numbers: far more than 64 KiB of rows and WAL
        value, message = self.ask(harness.register(*run))
        report("sqlite_faults", "disk full: UpdateZPGL %s: %s" % (value, message[:100]))
        self.assertEqual(value, "-1")
        self.assertRegex(message, r"(?i)full|disk|space")
        os.remove(os.path.join(data, "filler"))
        self.assertEqual(self.stored(*run), [], "part of the run is stored")
        self.assertEqual(self.ask(harness.register(*run))[0], "0", "no service once there is room")

    def checkpoint(self):
        """Moves everything into the main file, so that damage to it is damage to the data."""
        with closing(sqlite3.connect(self.db)) as db:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")

    def restore(self, content):
        for name in ("seal.db-wal", "seal.db-shm"):
            path = self.environment.path("data", name)
            if os.path.exists(path):
                os.remove(path)
        with open(self.db, "wb") as f:
            f.write(content)


if __name__ == "__main__":
    harness.main()
