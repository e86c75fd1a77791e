#!/usr/bin/env python3
"""A long-lived `pindrel serve` on PostgreSQL when the database fails under it: the server
stopped at once in the middle of an UpdateZPGL run and started again; a database that does not
answer (a listener that accepts and never speaks, a link cut off in the middle of a run, a lock
on ZPGL held by another session). The test runs its own PostgreSQL (scripts/pg.sh), since it
stops it. A run is made slow at a chosen number by a trigger of the test's own, so that the
fault falls inside it every time.

A link cut in the middle of a run is made twice. Run as root where nftables works, the whole
file runs in a network namespace of its own (unshare -n) and a rule drops the packets of the
database port: a real cut, on a direct connection, which the service's socket watchdog ends.
Everywhere, a relay of the test's own between the service and the server stops passing bytes
while keeping both connections open (no reset, no end of stream): a peer that answers keep-alive
probes but nothing else, like a server that has stopped. The service cannot find the socket of
a relayed connection, so there a call thread of the session gives the call up at its deadline."""
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import threading
import time
from contextlib import closing

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
import harness  # noqa: E402
from answers import check_cause_logged, value_and_message  # noqa: E402
from figures import report  # noqa: E402

IN_NAMESPACE = os.environ.get("PINDREL_TEST_NETNS") == "1"
PG_SH = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "pg.sh")
RUN = ("00007001", "00007010")
SLOW_NUMBER = "00007005"
SPEED_UP = "DROP TRIGGER slow_number ON zpgl"
ANSWER_WITHIN = 30  # seconds: generous for a failure the server sees at once
# What the log says of a call given up at its deadline.
ABANDONED = r"HYT00.*did not answer within \d+ s"


class PrivatePostgres:
    """A PostgreSQL server of this test alone; its settings replace the shared server's in
    this process's environment, where harness.Environment reads them."""

    def __init__(self):
        self.dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pindrel-pgfault-%d" % os.getpid())
        subprocess.run([PG_SH, "start", self.dir], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.dir, "env")) as f:
            for line in f:
                name, value = line.strip()[len("export "):].split("=", 1)
                os.environ[name] = value.strip("'")

    def crash(self):
        subprocess.run([PG_SH, "crash", self.dir], check=True)

    def resume(self):
        subprocess.run([PG_SH, "resume", self.dir], check=True)

    def close(self):
        subprocess.run([PG_SH, "stop", self.dir])


class Relay:
    """A TCP relay on 127.0.0.1 to `target`: passes bytes both ways while `flowing`; otherwise
    holds every connection open and passes nothing (new ones are accepted and left silent)."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", int(target_port))
        self.flowing = True
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sockets = []
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(self.target)
            self.sockets += [client, server]
            threading.Thread(target=self._pump, args=(client, server), daemon=True).start()

    def _pump(self, a, b):
        peer = {a: b, b: a}
        while not self.closed:
            if not self.flowing:
                time.sleep(0.05)
                continue
            try:
                ready, _, _ = select.select([a, b], [], [], 0.05)
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    if not self.flowing:  # cut between the read and the write: drop it
                        continue
                    peer[s].sendall(data)
            except OSError:
                return

    def close(self):
        self.closed = True
        for s in [self.listener] + self.sockets:
            s.close()


class PostgresFaultTest(harness.HostTest):
    backend = "postgres"

    @classmethod
    def setUpClass(cls):
        cls.saved = dict(os.environ)
        cls.pg = PrivatePostgres()

    @classmethod
    def tearDownClass(cls):
        cls.pg.close()
        os.environ.clear()
        os.environ.update(cls.saved)

    def ask(self, server, request, timeout=ANSWER_WITHIN + 30):
        with closing(server.http(timeout=timeout)) as connection:
            status, _, answer = server.post(request, connection=connection)
        self.assertEqual(status, 200, answer)
        return value_and_message(answer)

    def stored(self, first, last):
        rows = self.environment.sql(
            "SELECT zpid FROM zpgl WHERE zpid BETWEEN '%s' AND '%s' ORDER BY zpid" % (first, last))
        return [r[0] for r in rows]

    def slow_down(self, number, seconds):
        """Makes the insert of cheque `number` wait `seconds` in a trigger of the test's own;
        SPEED_UP drops it. The test server commits asynchronously: this one commit is
        synchronous, so that everything before it (the schema, the account) survives a crash."""
        self.environment.sql(
            "SET synchronous_commit TO on; CREATE FUNCTION slow_number() RETURNS trigger "
            "LANGUAGE plpgsql AS $$ BEGIN IF NEW.zpid = '%s' THEN PERFORM pg_sleep(%d); END IF; "
            "RETURN NEW; END $$; CREATE TRIGGER slow_number BEFORE INSERT ON zpgl FOR EACH ROW "
            "EXECUTE FUNCTION slow_number()" % (number, seconds))

    def sleeping(self):
        return self.environment.psql(
            "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'").strip() != "0"

    def test_stopped_mid_run_then_started_again(self):
        env = self.environment
        self.slow_down(SLOW_NUMBER, 60)
        server = self.serve()
        self.assertEqual(self.ask(server, harness.call_message("GETKEY"))[0], "1")

        outcome = {}

        def register():
            started = time.monotonic()
            outcome["answer"] = self.ask(server, harness.register(*RUN))
            outcome["seconds"] = time.monotonic() - started

        asker = threading.Thread(target=register)
        asker.start()
        self.assertTrue(harness.wait_for(self.sleeping, timeout=20), "the run never reached the trigger")
        stopped = time.monotonic()
        self.pg.crash()
        asker.join(ANSWER_WITHIN + 30)
        self.assertFalse(asker.is_alive(), "no answer after the stop")
        value, message = outcome["answer"]
        report("pg_faults", "stopped mid-run: UpdateZPGL %s after %.2f s (%.2f s after the stop): %s" %
              (value, outcome["seconds"], time.monotonic() - stopped, message[:100]))
        self.assertEqual(value, "-1")
        check_cause_logged(self, "stopped", message, server.errors(),
                           r"(?i)terminat|closed the connection|57P01|08S01")
        self.assertLess(time.monotonic() - stopped, ANSWER_WITHIN)

        self.pg.resume()
        self.assertEqual(self.stored(*RUN), [], "part of the run survived the stop")
        env.sql(SPEED_UP)
        # The same server, not restarted, serves again: its pooled sessions died with the server.
        self.assertEqual(self.ask(server, harness.register(*RUN))[0], "0")
        self.assertEqual(len(self.stored(*RUN)), 10)
        free, _ = self.ask(server, harness.call_message(
            "ISEXISTZPID", "<CheckNoBegin>%s</CheckNoBegin><CheckNoEnd>%s</CheckNoEnd>" % RUN))
        self.assertEqual(free, "0")
        self.assertEqual(self.ask(server, harness.cheque(zpma=env.mima()))[0], "1")
        self.assertIsNone(server.process.poll())

    def serve_with(self, port, **settings):
        """A server whose database connections go to `port`, with `settings` in its environment."""
        env = self.environment
        env.env["PINDREL_ODBC_OPTIONS"] = re.sub(r"PORT=\d+;", "PORT=%d;" % port,
                                                 env.env["PINDREL_ODBC_OPTIONS"])
        env.env.update({k: str(v) for k, v in settings.items()})
        return self.serve()

    def timed(self, server, request):
        started = time.monotonic()
        value, message = self.ask(server, request)
        return value, message, time.monotonic() - started

    def register_until_it_sleeps(self, server, first, last):
        """Sends the run first..last from a thread of its own and returns once it waits in the
        test's trigger: the thread, and the dictionary whose "answer" it fills with (value,
        message, seconds), or (None, why, 0) when the connection ends without an answer."""
        outcome = {}

        def register():
            try:
                outcome["answer"] = self.timed(server, harness.register(first, last))
            except OSError as e:
                outcome["answer"] = (None, str(e), 0)

        asker = threading.Thread(target=register)
        asker.start()
        self.assertTrue(harness.wait_for(self.sleeping, timeout=20))
        return asker, outcome

    def test_silent_listener(self):
        """A listener that accepts and never speaks: the login waits for the connect time-out."""
        timeout = 3
        with closing(socket.create_server(("127.0.0.1", 0))) as silent:
            server = self.serve_with(silent.getsockname()[1], PINDREL_DB_CONNECT_TIMEOUT=timeout,
                                     PINDREL_DB_COMMAND_TIMEOUT=timeout)
            value, message, seconds = self.timed(server, harness.register("00008101", "00008102"))
            report("pg_faults", "silent listener: UpdateZPGL %s after %.1f s: %s" % (value, seconds, message[:100]))
            self.assertEqual(value, "-1")
            check_cause_logged(self, "silent listener", message, server.errors(),
                               r"(?i)time ?out|timed out|08001")
            self.assertLess(seconds, 5 * timeout)

    def test_link_cut_mid_run(self):
        """A link that goes silent (no reset, no end) in the middle of a statement: the driver
        would wait for ever, and the service gives the call up at the command time-out."""
        timeout = 3
        relay = Relay(os.environ["PINDREL_TEST_PG_PORT"])
        self.addCleanup(relay.close)
        server = self.serve_with(relay.port, PINDREL_DB_CONNECT_TIMEOUT=timeout,
                                 PINDREL_DB_COMMAND_TIMEOUT=timeout)
        env = self.environment
        self.assertEqual(self.ask(server, harness.register("00008001", "00008002"))[0], "0")
        # The relay stops while the trigger sleeps.
        self.slow_down("00008205", 1)
        asker, outcome = self.register_until_it_sleeps(server, "00008201", "00008210")
        relay.flowing = False
        asker.join(4 * timeout + 5)
        if asker.is_alive():
            report("pg_faults", "link cut mid-run: no answer %d s after the cut" % (4 * timeout + 5))
        self.assertFalse(asker.is_alive(), "no answer with the link cut")
        value, message, seconds = outcome["answer"]
        report("pg_faults", "link cut mid-run: UpdateZPGL %s after %.1f s: %s" % (value, seconds, message[:100]))
        self.assertEqual(value, "-1")
        check_cause_logged(self, "link cut", message, server.errors(), ABANDONED)
        self.assertLess(seconds, 4 * timeout)
        relay.flowing = True
        env.sql(SPEED_UP)
        self.assertEqual(self.stored("00008201", "00008210"), [], "part of the cut run is stored")
        self.assertEqual(self.ask(server, harness.register("00008201", "00008210"))[0], "0")
        self.assertEqual(len(self.stored("00008201", "00008210")), 10)

    def test_packets_dropped_mid_run(self):
        """A firewall drops every packet of the database port while a run waits in the trigger:
        the run is answered "-1" with the cause within the time-out, nothing of it is stored,
        and the same server serves again once the packets pass."""
        if not IN_NAMESPACE:
            self.skipTest(NAMESPACE_REFUSED or "not run in a network namespace")
        port = int(os.environ["PINDREL_TEST_PG_PORT"])
        env = self.environment
        timeout = 3
        server = self.serve_with(port, PINDREL_DB_COMMAND_TIMEOUT=timeout,
                                 PINDREL_DB_CONNECT_TIMEOUT=timeout)
        self.assertEqual(self.ask(server, harness.register("00008401", "00008402"))[0], "0")
        self.slow_down("00008505", 5)
        asker, outcome = self.register_until_it_sleeps(server, "00008501", "00008510")
        nft = ["nft", "add", "table", "inet", "cut"], \
            ["nft", "add", "chain", "inet", "cut", "input", "{ type filter hook input priority 0; }"], \
            ["nft", "add", "rule", "inet", "cut", "input", "tcp", "dport", str(port), "drop"], \
            ["nft", "add", "rule", "inet", "cut", "input", "tcp", "sport", str(port), "drop"]
        for command in nft:
            subprocess.run(command, check=True)
        # Only for a test that fails before it lets the packets pass again itself.
        self.addCleanup(subprocess.run, ["nft", "delete", "table", "inet", "cut"],
                        stderr=subprocess.DEVNULL)
        asker.join(20)
        if asker.is_alive():
            report("pg_faults", "packets dropped mid-run: no answer 20 s after the drop")
        self.assertFalse(asker.is_alive(), "no answer with the packets dropped")
        value, message, seconds = outcome["answer"]
        report("pg_faults", "packets dropped mid-run: UpdateZPGL %s after %.1f s: %s" % (
            value, seconds, message[:100]))
        self.assertEqual(value, "-1")
        check_cause_logged(self, "packets dropped", message, server.errors(), ABANDONED)
        self.assertLess(seconds, 4 * timeout)
        subprocess.run(["nft", "delete", "table", "inet", "cut"], check=True)
        harness.wait_for(lambda: not self.sleeping(), timeout=30)
        env.sql(SPEED_UP)
        self.assertEqual(self.stored("00008501", "00008510"), [], "part of the cut run is stored")
        self.assertEqual(self.ask(server, harness.register("00008501", "00008510"))[0], "0")
        self.assertEqual(len(self.stored("00008501", "00008510")), 10)

    def test_lock_on_zpgl_held_by_another_session(self):
        timeout = 3
        server = self.serve_with(int(os.environ["PINDREL_TEST_PG_PORT"]),
                                 PINDREL_DB_COMMAND_TIMEOUT=timeout)
        env = self.environment
        holder = subprocess.Popen(  # noqa: SIM115 (ended in the cleanup)
            ["psql", "-q", "-X", "-h", env.pg["server"], "-p", env.pg["port"], "-U", env.pg["user"],
             "-d", env.pg["database"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, PGPASSWORD=env.pg["password"]))
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.kill)
        holder.stdin.write("SET search_path TO %s;\nBEGIN;\nLOCK TABLE zpgl IN ACCESS EXCLUSIVE MODE;\n"
                           "\\echo locked\n" % env.schema)
        holder.stdin.flush()
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        value, message, seconds = self.timed(server, harness.register("00008301", "00008302"))
        report("pg_faults", "ZPGL locked: UpdateZPGL %s after %.1f s: %s" % (value, seconds, message[:100]))
        self.assertEqual(value, "-1")
        check_cause_logged(self, "ZPGL locked", message, server.errors(),
                           r"(?i)57014|statement timeout|time ?out")
        self.assertLess(seconds, 5 * timeout)
        # CHECKMA does not touch ZPGL and is served meanwhile.
        self.assertEqual(self.ask(server, harness.cheque(zpma=env.mima()))[0], "1")
        holder.stdin.write("ROLLBACK;\n")
        holder.stdin.close()
        holder.wait(10)
        self.assertEqual(self.ask(server, harness.register("00008301", "00008302"))[0], "0")


def enter_network_namespace():
    """Runs this file again inside a network namespace of its own, with loopback up, where
    that works; else returns why not."""
    if IN_NAMESPACE:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return None
    if os.geteuid() != 0:
        return "dropping packets needs root (a network namespace and nftables)"
    if not shutil.which("nft") or not shutil.which("unshare"):
        return "nft or unshare is not installed"
    probe = subprocess.run(["unshare", "-n", "sh", "-c", "nft add table inet probe"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return "this machine refuses a network namespace with nftables: " + probe.stderr.strip()
    os.environ["PINDREL_TEST_NETNS"] = "1"
    os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


if __name__ == "__main__":
    NAMESPACE_REFUSED = enter_network_namespace()
    harness.main()
