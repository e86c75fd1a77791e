#!/usr/bin/env python3
"""Every failure path of `pindrel serve` run with a known database password, centre key and
payment code: none of them appears in the access log, standard error, error.txt or
`pindrel config show`; no answer carries more than the branch sent (the answer echoes the
request, payment code included, and GETKEY's answer carries the key by design); and no answer
reveals a server file path or a driver's internals."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from contextlib import closing

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "host"))
import harness  # noqa: E402

WRONG_PASSWORD = "Wrong-Pw-7182818;}"
CHEQUE = "00001234"
# What a driver or a library would say of itself; no answer to a branch names any of it.
INTERNALS = re.compile(r"SQLSTATE|\[[0-9A-Z]{5}\]|psql|ODBC|sqlite|\.so\b|dlopen|errno",
                       re.IGNORECASE)


class SecretsTest(harness.HostTest):
    backend = "postgres"

    def setUp(self):
        super().setUp()
        env = self.environment
        env.env["PINDREL_DRIVES"] = env.path("drives")
        env.env["PINDREL_DB_CONNECT_TIMEOUT"] = "3"
        env.env["PINDREL_DB_COMMAND_TIMEOUT"] = "3"
        self.code = env.mima(CHEQUE)
        self.secrets = {"password": env.pg["password"], "wrong password": WRONG_PASSWORD,
                        "centre key": harness.CENTRE_KEY,
                        "centre key transformed": harness.CENTRE_KEY[::-1],
                        "payment code": self.code}
        self.paths = [env.dir, os.path.realpath(env.dir), harness.COMPONENTS,
                      os.path.dirname(harness.PINDREL)]
        self.logs = []  # every log text produced, checked at the end
        self.saved_env = dict(env.env)
        with open(env.path("keys", "vrk.dat"), "rb") as f:
            self.saved_key = f.read()

    def requests(self):
        """(name, request) of every function, with the right and a wrong payment code."""
        wrong = "%06d" % ((int(self.code) + 1) % 1000000)
        return [
            ("CHECKMA right code", harness.cheque(zph=CHEQUE, zpma=self.code)),
            ("CHECKMA wrong code", harness.cheque(zph=CHEQUE, zpma=wrong)),
            ("CHECKMA unknown account", harness.cheque(zph=CHEQUE, zpma=self.code, zh="999")),
            ("GETKEY", harness.call_message("GETKEY")),
            ("ISEXISTZPID", harness.call_message(
                "ISEXISTZPID", "<CheckNoBegin>00001230</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>")),
            ("UpdateZPGL", harness.register("00001234", "00001236")),
            ("unknown function", harness.call_message("CHECK")),
            ("ill-formed", "<REQUEST><CALLFUNC>" + self.code),
        ]

    def run_case(self, case, environment):
        """Serves every request in `environment`; checks each answer; keeps the logs."""
        server = harness.Server(environment)
        try:
            for name, request in self.requests():
                with closing(server.http(timeout=30)) as connection:
                    _, _, answer = server.post(request, connection=connection)
                text = answer.decode("utf-8", "replace")
                with self.subTest(case=case, request=name):
                    self.check_answer(name, request, text)
        finally:
            server.stop()
            self.logs.append((case + ": standard error and access log", server.errors()))
            error_txt = environment.path("drives", "c", "errorpath", "error.txt")
            if os.path.exists(error_txt):
                with open(error_txt, "rb") as f:
                    self.logs.append((case + ": error.txt", f.read().decode("gbk", "replace")))
                os.remove(error_txt)
            show = subprocess.run([harness.PINDREL, "config", "show"], env=environment.env,
                                  capture_output=True, text=True)
            if "unknown subcommand" not in show.stderr:
                self.logs.append((case + ": config show", show.stdout + show.stderr))

    def check_answer(self, name, request, answer):
        for what, secret in self.secrets.items():
            if what == "centre key" and name == "GETKEY":
                continue  # GETKEY hands the key to the branch
            self.assertLessEqual(answer.count(secret), request.count(secret),
                                 "%s: the answer carries the %s" % (name, what))
        for path in self.paths:
            self.assertNotIn(path, answer, "%s: the answer names a server path" % name)
        message = re.search(r"<MESSAGE>(.*?)</MESSAGE>", answer, re.S)
        if message:
            self.assertNotRegex(message.group(1), INTERNALS,
                                "%s: the answer shows driver internals" % name)

    def test_every_failure_path(self):
        env = self.environment
        self.run_case("working", env)

        self.run_case("centre key missing", self.changed(env, lambda e: os.remove(
            e.path("keys", "vrk.dat"))))

        empty = tempfile.mkdtemp(prefix="pindrel-nocomponents-")
        self.addCleanup(shutil.rmtree, empty)
        self.paths.append(empty)
        self.run_case("components missing", self.changed(env, lambda e: e.env.update(
            PINDREL_COMPONENT_DIR=empty)))

        # Another session holds a lock on ZPGL: the register and ISEXISTZPID wait out the
        # command time-out.
        holder = subprocess.Popen(  # noqa: SIM115 (ended below)
            ["psql", "-q", "-X", "-h", env.pg["server"], "-p", env.pg["port"], "-U", env.pg["user"],
             "-d", env.pg["database"]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, PGPASSWORD=env.pg["password"]))
        holder.stdin.write("SET search_path TO %s;\nBEGIN;\nLOCK TABLE zpgl IN ACCESS EXCLUSIVE "
                           "MODE;\n\\echo locked\n" % env.schema)
        holder.stdin.flush()
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        self.run_case("ZPGL locked", self.changed(env, lambda e: None))
        holder.stdin.close()
        holder.wait(10)
        holder.stdout.close()

        self.run_case("database server down", self.changed(env, lambda e: e.env.update(
            PINDREL_ODBC_OPTIONS=re.sub(r"PORT=\d+;", "PORT=1;", e.env["PINDREL_ODBC_OPTIONS"]))))

        wrong = harness.Environment("postgres", pg_password=WRONG_PASSWORD)
        self.addCleanup(wrong.close)
        wrong.env.update(PINDREL_DRIVES=wrong.path("drives"), PINDREL_DB_CONNECT_TIMEOUT="3")
        self.paths += [wrong.dir]
        self.run_case("wrong password", wrong)

        for where, text in self.logs:
            for what, secret in self.secrets.items():
                with self.subTest(log=where, secret=what):
                    self.assertNotIn(secret, text, "%s shows the %s" % (where, what))
        print("checked %d logs and %d answers" % (len(self.logs), 6 * len(self.requests())))

    def changed(self, env, change):
        """`env` as it was at the start of the test, then changed by `change`."""
        env.env.clear()
        env.env.update(self.saved_env)
        with open(env.path("keys", "vrk.dat"), "wb") as f:
            f.write(self.saved_key)
        change(env)
        return env

if __name__ == "__main__":
    harness.main()
