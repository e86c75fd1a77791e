#!/usr/bin/env python3
"""The host's life: a slow request does not delay the others, SIGTERM lets the requests in
flight finish, a bind failure names the address, and /healthz tells whether the settings load
and the seal database answers."""
import os
import signal
import socket
import sqlite3
import subprocess

import harness


class HeldLock:
    """A write transaction on the SQLite seal database, held by this process: a writer of the
    server waits for it (busy timeout) while readers go on."""

    def __init__(self, environment):
        self.db = sqlite3.connect(environment.path("data", "seal.db"), isolation_level=None)
        self.db.execute("BEGIN IMMEDIATE")
        self.db.execute("INSERT INTO ZPGL (AccNo, ZPID, PZType) VALUES ('x', 'held', '3')")

    def release(self):
        self.db.execute("ROLLBACK")
        self.db.close()


def send_request(server, text):
    """Sends one POST /reply on a fresh socket without waiting for the answer."""
    sock = server.connect(timeout=20)
    body = text.encode("utf-8")
    sock.sendall(b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml; charset=utf-8\r\n"
                 b"Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
    return sock


class SlowRequestTest(harness.HostTest):
    def test_a_register_waiting_on_a_lock_does_not_delay_other_branches(self):
        environment = self.environment
        server = self.serve("--threads", "2")
        zpma = environment.mima("00001234")
        # Connections opened first are spread over both network threads, so some share the
        # thread that takes the register (a thread blocked in it could accept no new ones).
        others = [server.http() for _ in range(6)]
        for conn in others:
            self.assertEqual(server.post(harness.call_message("GETKEY"), connection=conn)[0], 200)
        lock = HeldLock(environment)
        self.addCleanup(lambda: lock.db.close())
        slow = send_request(server, harness.register("00002000", "00002001"))
        self.addCleanup(slow.close)
        # Give the register time to reach the database and wait there.
        self.assertFalse(harness.readable(slow, 0.3))

        # Every other connection is answered while the register still waits.
        for conn in others:
            for request, expected in [(harness.call_message("GETKEY"), "<VALUE>1</VALUE>"),
                                      (harness.cheque(zpma=zpma), "<VALUE>1</VALUE>")]:
                status, _, body = server.post(request, connection=conn)
                self.assertEqual(status, 200)
                self.assertIn(expected, body.decode())
            conn.close()
        self.assertFalse(harness.readable(slow), "the register did not wait for the lock")

        lock.release()
        answer = harness.read_until_closed(slow)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
        self.assertIn(b"<RETURN><VALUE>0</VALUE></RETURN>", answer)
        self.assertEqual(environment.sql("SELECT ZPID FROM ZPGL ORDER BY ZPID"),
                         [["00002000"], ["00002001"]])


    def test_registers_holding_every_worker_do_not_delay_other_branches(self):
        # One network thread and one worker to start with: each waiting register holds a
        # worker, and the pool grows so that the other requests are still answered.
        environment = self.environment
        server = self.serve("--threads", "1")
        zpma = environment.mima("00001234")
        lock = HeldLock(environment)
        self.addCleanup(lambda: lock.db.close())
        waiting = []
        for first in ("00004000", "00004100"):
            slow = send_request(server, harness.register(first, first))
            self.addCleanup(slow.close)
            waiting.append(slow)
            self.assertFalse(harness.readable(slow, 0.2))
            for request in (harness.call_message("GETKEY"), harness.cheque(zpma=zpma)):
                status, _, body = server.post(request)
                self.assertEqual(status, 200)
                self.assertIn("<VALUE>1</VALUE>", body.decode())
        for slow in waiting:
            self.assertFalse(harness.readable(slow), "a register did not wait for the lock")
        lock.release()
        for slow in waiting:
            self.assertIn(b"<RETURN><VALUE>0</VALUE></RETURN>", harness.read_until_closed(slow))
        self.assertEqual(len(environment.sql("SELECT ZPID FROM ZPGL")), 2)


class StopTest(harness.HostTest):
    def test_sigterm_finishes_the_request_in_flight_and_exits_0(self):
        environment = self.environment
        server = self.serve()
        lock = HeldLock(environment)
        self.addCleanup(lambda: lock.db.close())
        kept = server.http()
        self.assertEqual(server.post(harness.call_message("GETKEY"), connection=kept)[0], 200)
        in_flight = send_request(server, harness.register("00003000", "00003000"))
        self.addCleanup(in_flight.close)
        self.assertFalse(harness.readable(in_flight, 0.3))

        server.process.send_signal(signal.SIGTERM)

        def refused():
            try:
                socket.create_connection(server.address, timeout=1).close()
                return False
            except (ConnectionRefusedError, ConnectionResetError):
                # A reset: the handshake reached the listening socket as it was being closed.
                return True
        self.assertTrue(harness.wait_for(refused), "new connections are still accepted")
        self.assertIsNone(server.process.poll(), "stopped before the request in flight")
        # A connection kept alive from before is still answered while the server drains, and
        # told to close.
        kept.request("POST", "/reply", body=harness.call_message("GETKEY").encode())
        response = kept.getresponse()
        self.assertEqual((response.status, response.getheader("Connection")), (200, "close"))
        response.read()
        kept.close()

        lock.release()
        answer = harness.read_until_closed(in_flight)
        self.assertIn(b"<RETURN><VALUE>0</VALUE></RETURN>", answer)
        self.assertEqual(server.stop(sig=None), 0)
        self.assertEqual(environment.sql("SELECT ZPID FROM ZPGL"), [["00003000"]])
        self.assertIn("answering 1 requests in flight", server.errors())

    def test_sigint_stops_too(self):
        server = self.serve()
        self.assertEqual(server.get("/healthz")[0], 200)
        self.assertEqual(server.stop(signal.SIGINT), 0)
        self.assertIn("pindrel serve: stopped", server.errors())

    def test_a_bind_failure_names_the_address(self):
        server = self.serve()
        taken = "%s:%d" % server.address
        result = subprocess.run([harness.PINDREL, "serve", "--listen", taken],
                                env=self.environment.env, capture_output=True, text=True,
                                timeout=20)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cannot listen on " + taken + ": Address already in use", result.stderr)


class HealthTest(harness.HostTest):
    def test_healthz_follows_the_database(self):
        environment = self.environment
        os.rename(environment.path("data", "seal.db"), environment.path("data", "away.db"))
        server = self.serve()
        status, reason = server.get("/healthz")
        self.assertEqual(status, 503)
        self.assertIn("the seal database cannot be opened", reason)
        os.rename(environment.path("data", "away.db"), environment.path("data", "seal.db"))
        self.assertEqual(server.get("/healthz"), (200, "ok\n"))

    def test_healthz_tells_a_settings_failure(self):
        server = self.serve()
        seal_ini = self.environment.path("module", "seal.ini")
        with open(seal_ini, newline="") as f:
            settings = f.read()
        with open(seal_ini, "w", newline="") as f:  # a value beyond 16 bits stops the load
            f.write(settings.replace("CHEQUENOLENGTH=8", "CHEQUENOLENGTH=8\r\nWDHLEN=40000"))
        status, reason = server.get("/healthz")
        self.assertEqual(status, 503)
        self.assertIn("the settings did not load", reason)


class HealthPostgresTest(harness.HostTest):
    backend = "postgres"

    def test_healthz_on_postgres_and_a_refused_login_without_its_password(self):
        self.assertEqual(self.serve().get("/healthz"), (200, "ok\n"))
        wrong = "Wrong-Secret-7731;}"
        environment = harness.Environment("postgres", pg_password=wrong)
        self.addCleanup(environment.close)
        server = self.serve(environment=environment)
        status, reason = server.get("/healthz")
        self.assertEqual(status, 503)
        self.assertIn("seal database", reason)
        server.stop()
        self.assertNotIn("Wrong-Secret", reason + server.errors())


if __name__ == "__main__":
    harness.main()
