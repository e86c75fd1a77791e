"""A real `pindrel serve` process for the host tests, over a real seal database.

Environment: a settings folder (seal.ini, centre key, bundled components) on SQLite or on the
PostgreSQL server of the test run (PINDREL_TEST_PG_*, set by scripts/test.sh), with the schema
made by `pindrel db init` and one account. Server: `pindrel serve` on 127.0.0.1 port 0, the
address read from its first line of output. Requests go over plain sockets or http.client.
"""
import http.client
import os
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import unittest

PINDREL = os.environ.get("PINDREL", "pindrel")
COMPONENTS = os.environ.get("PINDREL_COMPONENT_DIR", "")
CENTRE_KEY = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef"
ACCOUNT = "201000000001"
START_TIMEOUT = 20


def call_message(function, params=""):
    return ('<REQUEST><FILELIST/><CALLFUNC><COM NAME="t" FUNCTION="%s"><PARAMLIST>%s</PARAMLIST>'
            '</COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>'
            % (function, params))


def cheque(zph="00001234", zpma="000000", zh=ACCOUNT, zhdm="1001"):
    return call_message("CHECKMA", "<ZH>%s</ZH><ZHDM>%s</ZHDM><ZPH>%s</ZPH><ZPLX>3</ZPLX>"
                        "<ZPMA>%s</ZPMA>" % (zh, zhdm, zph, zpma))


def register(first, last, opcode="01", shhy="01"):
    return ('<?xml version="1.0" encoding="GB2312"?><REQUEST><FILELIST/><CALLFUNC>'
            '<COM NAME="t" FUNCTION="UpdateZPGL"><PARAMLIST><PARAM Accno="%s"/>'
            '<PARAM CheckNoF="%s"/><PARAM CheckNoL="%s"/><PARAM PzTypeNo="3"/>'
            '<PARAM OpCode="%s"/><PARAM SHHY="%s"/><PARAM OpDate="2026-12-22"/>'
            '<PARAM OpTime="10:00:00"/></PARAMLIST></COM></CALLFUNC></REQUEST>'
            % (ACCOUNT, first, last, opcode, shhy))


def pg_settings():
    """The harness's PostgreSQL server as a dict, or None outside scripts/test.sh."""
    conn = os.environ.get("PINDREL_TEST_PG_CONNECTION")
    if not conn:
        return None
    parts = dict(p.split("=", 1) for p in conn.split(";") if "=" in p)
    parts = {k.upper(): v for k, v in parts.items()}
    return {"server": parts["SERVER"], "port": parts["PORT"], "database": parts["DATABASE"],
            "user": os.environ["PINDREL_TEST_PG_USER"],
            "password": os.environ["PINDREL_TEST_PG_PASSWORD"]}


def require_pg(test):
    """The PostgreSQL settings; a skip outside CI when there is no server, a failure in CI."""
    pg = pg_settings()
    if pg is None:
        if os.environ.get("CI") == "true":
            test.fail("PINDREL_TEST_PG_* are not set; run through scripts/test.sh")
        test.skipTest("PINDREL_TEST_PG_* not set (scripts/test.sh sets them)")
    return pg


class Environment:
    """A settings folder with a seal database on `backend` ("sqlite" or "postgres")."""

    def __init__(self, backend="sqlite", pg_password=None):
        self.backend = backend
        self.dir = tempfile.mkdtemp(prefix="pindrel-host-")
        for sub in ("windir", "module", "keys", "data"):
            os.makedirs(os.path.join(self.dir, sub))
        self.env = dict(os.environ)
        self.env.update(PINDREL_WINDIR=self.path("windir"), PINDREL_MODULE_DIR=self.path("module"),
                        PINDREL_DATADIR=self.path("data"), PINDREL_COMPONENT_DIR=COMPONENTS)
        self.schema = None
        if backend == "sqlite":
            mode, server, database = "ACCESS", "local", "seal"
        else:
            self.pg = pg_settings()
            self.schema = "host_%d_%d" % (os.getpid(), id(self) % 100000)
            self.psql("CREATE SCHEMA %s" % self.schema)
            mode, server, database = "SQLSERVER", self.pg["server"], self.pg["database"]
            self.env.update(
                PINDREL_ODBC_DRIVER="PostgreSQL Unicode",
                PINDREL_ODBC_OPTIONS="PORT=%s;ConnSettings={SET search_path TO %s};"
                % (self.pg["port"], self.schema),
                PINDREL_DB_USER_0=self.pg["user"],
                PINDREL_DB_PASSWORD_0=pg_password or self.pg["password"])
        with open(self.path("module", "seal.ini"), "w", newline="") as f:
            f.write("[DATABASESET]\r\nBASEMODE=%s\r\n[SQLSERVER]\r\nSERVER=%s\r\nSEALBASE=%s\r\n"
                    "[BANKPARAM]\r\nCHEQUENOLENGTH=8\r\n[MIMASYSTEM]\r\nKEYPATH=%s\r\n"
                    % (mode, server, database, self.path("keys")))
        with open(self.path("keys", "vrk.dat"), "w", newline="") as f:
            f.write(CENTRE_KEY + "\r\n")
        if pg_password is None:
            subprocess.run([PINDREL, "db", "init"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)
            self.sql("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '%s', '甲公司')" % ACCOUNT)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def psql(self, statement):
        out = subprocess.run(
            ["psql", "-q", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.pg["server"],
             "-p", self.pg["port"], "-U", self.pg["user"], "-d", self.pg["database"],
             "-c", statement],
            env=dict(os.environ, PGPASSWORD=self.pg["password"], PGCLIENTENCODING="UTF8"),
            check=True, capture_output=True, text=True)
        return out.stdout

    def sql(self, statement):
        """Runs one statement on the seal database; the rows as lists of text."""
        if self.backend == "sqlite":
            with sqlite3.connect(self.path("data", "seal.db")) as db:
                return [[str(v) for v in row] for row in db.execute(statement).fetchall()]
        out = self.psql("SET search_path TO %s; %s" % (self.schema, statement))
        return [line.split("|") for line in out.splitlines() if line]

    def mima(self, zph="00001234"):
        """The payment code of cheque `zph` of the account, from `pindrel mima`."""
        out = subprocess.run([PINDREL, "mima", "--zh", ACCOUNT, "--zhdm", "1001", "--zph", zph,
                              "--zplx", "3"], env=self.env, check=True, capture_output=True,
                             text=True).stdout.strip()
        return out[-6:]

    def close(self):
        if self.schema:
            self.psql("DROP SCHEMA IF EXISTS %s CASCADE" % self.schema)
        shutil.rmtree(self.dir, ignore_errors=True)


class Server:
    """A `pindrel serve` process; its standard error (the access log) goes to a file."""

    def __init__(self, environment, *args, expect_start=True):
        self.log_path = environment.path("serve.log")
        self.log = open(self.log_path, "wb")
        defaults = [] if "--threads" in args else ["--threads", "2"]
        self.process = subprocess.Popen(
            [PINDREL, "serve", "--listen", "127.0.0.1:0", *defaults, *args],
            env=environment.env, stdout=subprocess.PIPE, stderr=self.log)
        self.address = None
        if expect_start:
            line = self._first_line()
            if "listening on" not in line:
                self.close()
                raise AssertionError("pindrel serve did not start: %r\n%s" % (line, self.errors()))
            host_port = line.rsplit("://", 1)[1].strip().rstrip("/")
            host, port = host_port.rsplit(":", 1)
            self.address = (host, int(port))

    def _first_line(self):
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT)
        return self.process.stdout.readline().decode() if ready else ""

    def errors(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def connect(self, timeout=10):
        return socket.create_connection(self.address, timeout=timeout)

    def http(self, timeout=10):
        return http.client.HTTPConnection(*self.address, timeout=timeout)

    def post(self, body, content_type="text/xml; charset=utf-8", path="/reply", connection=None):
        """POSTs `body` (text: UTF-8; bytes: as they are); (status, content type, body bytes)."""
        conn = connection or self.http()
        data = body.encode() if isinstance(body, str) else body
        headers = {"Content-Type": content_type} if content_type else {}
        conn.request("POST", path, body=data, headers=headers)
        response = conn.getresponse()
        answer = response.read()
        if connection is None:
            conn.close()
        return response.status, response.getheader("Content-Type"), answer

    def get(self, path):
        conn = self.http()
        conn.request("GET", path)
        response = conn.getresponse()
        answer = response.read()
        conn.close()
        return response.status, answer.decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM, timeout=20):
        """Signals the process (unless `sig` is None) and waits for it; its exit status."""
        if sig is not None and self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout)
        finally:
            self.process.stdout.close()
            self.log.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.log.closed:
            self.process.stdout.close()
            self.log.close()


def readable(sock, wait=0.0):
    """Whether `sock` has data (or its end) to read within `wait` seconds."""
    return bool(select.select([sock], [], [], wait)[0])


def read_until_closed(sock):
    """Everything the peer sends until it closes; b"" when it closes without a byte."""
    chunks = []
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    except ConnectionResetError:
        pass
    return b"".join(chunks)


def wait_for(predicate, timeout=10.0, step=0.02):
    """Polls `predicate` until it holds or `timeout` seconds pass; its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class HostTest(unittest.TestCase):
    """A test with an environment on SQLite; servers started with serve() stop at the end."""

    backend = "sqlite"

    def setUp(self):
        if self.backend == "postgres":
            require_pg(self)
        self.environment = Environment(self.backend)
        self.addCleanup(self.environment.close)

    def serve(self, *args, environment=None):
        server = Server(environment or self.environment, *args)
        self.addCleanup(server.close)
        return server


def main():
    unittest.main(verbosity=2)
