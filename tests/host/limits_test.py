#!/usr/bin/env python3
"""What the host refuses before the service sees it, and the time and connection limits that
keep one client's abuse from holding up the others."""
import resource
import socket
import time

import harness


def raw_request(server, head, body=b""):
    """Sends `head` (the request line and headers, CRLF-separated) and `body` on a fresh
    connection; the status code and the whole answer."""
    sock = server.connect()
    sock.sendall(head.replace("\n", "\r\n").encode() + b"\r\n\r\n" + body)
    sock.shutdown(socket.SHUT_WR) if body else None
    answer = harness.read_until_closed(sock) if body else sock.recv(65536)
    sock.close()
    status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else 0
    return status, answer


class RefusalTest(harness.HostTest):
    def test_refusals(self):
        server = self.serve("--max-body", "1000")
        cases = [  # (what, method, path, headers, body, status, text in the answer)
            ("no Content-Length", "POST", "/reply", {"Transfer-Encoding": "chunked"}, b"", 411,
             "Content-Length"),
            ("chunked beside a Content-Length", "POST", "/reply",
             {"Content-Length": "5", "Transfer-Encoding": "chunked"}, b"400\r\n" + b"x" * 1024,
             411, "Transfer-Encoding"),
            ("an empty body", "POST", "/reply", {"Content-Length": "0"}, b"", 400, "empty"),
            ("another method", "GET", "/reply", {}, b"", 405, "POST"),
            ("another method on /healthz", "DELETE", "/healthz", {}, b"", 405, "GET"),
            ("an unknown path", "GET", "/nowhere", {}, b"", 404, "/reply"),
            ("an unknown path to POST to", "POST", "/reply/x", {"Content-Length": "1"}, b"x", 404,
             "/reply"),
            ("a charset not served", "POST", "/reply",
             {"Content-Type": "text/xml; charset=ISO-8859-1"}, b"<a/>", 415, "ISO-8859-1"),
            ("a declared charset not served", "POST", "/reply", {},
             b'<?xml version="1.0" encoding="Shift_JIS"?><a/>', 415, "Shift_JIS"),
            ("invalid UTF-8", "POST", "/reply", {"Content-Type": "text/xml; charset=utf-8"},
             harness.call_message("GETKEY").encode() + b"\xff", 400, "not valid UTF-8"),
            ("invalid GBK", "POST", "/reply", {"Content-Type": "text/xml; charset=GBK"},
             b"<REQUEST>\x81\x20</REQUEST>", 400, "not valid GBK"),
            ("a body cut short in GB18030", "POST", "/reply",
             {"Content-Type": "text/xml; charset=GB18030"}, b"<REQUEST/>\x81", 400,
             "not valid GB18030"),
        ]
        for what, method, path, headers, body, status, text in cases:
            with self.subTest(what):
                head = "%s %s HTTP/1.1\nHost: x\n" % (method, path)
                if body and "Content-Length" not in headers:
                    headers = dict(headers, **{"Content-Length": str(len(body))})
                head += "\n".join("%s: %s" % item for item in headers.items())
                got, answer = raw_request(server, head.rstrip("\n"), body)
                self.assertEqual(got, status, answer)
                self.assertIn(text.encode(), answer)

    def test_too_large_is_refused_before_the_body_is_sent(self):
        server = self.serve("--max-body", "1000")
        sock = server.connect()
        sock.sendall(b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n"
                     b"Expect: 100-continue\r\n\r\n")
        answer = sock.recv(65536)
        self.assertTrue(answer.startswith(b"HTTP/1.1 413 "), answer)
        self.assertIn(b"1000 bytes", answer)
        sock.close()
        # At the limit, the client is asked for the body, which is read and served.
        body = harness.call_message("GETKEY").ljust(1000).encode()
        sock = server.connect()
        sock.sendall(b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n"
                     b"Expect: 100-continue\r\nConnection: close\r\n\r\n")
        self.assertEqual(sock.recv(65536), b"HTTP/1.1 100 Continue\r\n\r\n")
        sock.sendall(body)
        answer = harness.read_until_closed(sock)
        sock.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
        self.assertIn(b"<VALUE>1</VALUE>", answer)

    def test_invalid_bytes_store_nothing(self):
        server = self.serve()
        request = harness.register("00001234", "00001236", opcode="张三").encode("gbk")
        status, _, answer = server.post(request + b"\x80\xff", "text/xml; charset=GBK")
        self.assertEqual(status, 400, answer)
        self.assertEqual(self.environment.sql("SELECT COUNT(*) FROM ZPGL"), [["0"]])


class TimeLimitTest(harness.HostTest):
    def test_idle_and_dribbling_clients_are_cut_off_while_another_is_served(self):
        server = self.serve("--timeout", "1", "--request-deadline", "1")
        getkey = harness.call_message("GETKEY").encode()
        head = b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(getkey)
        # Each sends its bytes at this pace, well inside the idle timeout, and would take 8
        # seconds for the whole request.
        cases = [  # (what, bytes sent at once, bytes dribbled)
            ("idle", b"", b""),
            ("dribbling its headers", b"", head[:40]),
            ("dribbling its body", head, getkey[:40]),
        ]
        for what, at_once, dribble in cases:
            with self.subTest(what):
                sock = server.connect()
                sock.sendall(at_once)
                other = server.http()
                cut_at = None
                for i, byte in enumerate(dribble):
                    status, _, _ = server.post(getkey, connection=other)
                    self.assertEqual(status, 200)
                    try:
                        sock.sendall(bytes([byte]))
                    except (BrokenPipeError, ConnectionResetError):
                        cut_at = i
                        break
                    if harness.readable(sock, 0.2):
                        cut_at = i
                        break
                self.assertEqual(harness.read_until_closed(sock), b"")
                if dribble:
                    self.assertIsNotNone(cut_at, "the dribbling client was never cut off")
                    self.assertLess(cut_at, len(dribble) - 5)
                sock.close()
                status, _, _ = server.post(getkey, connection=other)
                self.assertEqual(status, 200)
                other.close()


class ConnectionLimitTest(harness.HostTest):
    def test_connections_beyond_the_limit_wait_for_room(self):
        server = self.serve("--threads", "1", "--max-connections", "2")
        held = [server.http(), server.http()]
        for conn in held:
            self.assertEqual(server.post(harness.call_message("GETKEY"), connection=conn)[0], 200)
        # A third connection is not taken up while two are open: its request waits.
        extra = server.connect()
        getkey = harness.call_message("GETKEY").encode()
        extra.sendall(b"POST /reply HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
                      % (len(getkey), getkey))
        self.assertFalse(harness.readable(extra, 0.5), "a connection beyond the limit was served")
        held.pop().close()
        self.assertTrue(harness.readable(extra, 10))
        self.assertTrue(extra.recv(65536).startswith(b"HTTP/1.1 200 "))
        extra.close()
        held.pop().close()

    def test_an_open_file_limit_too_low_is_reported(self):
        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (200, 200))

        environment = self.environment
        process = harness.subprocess.Popen(
            [harness.PINDREL, "serve", "--listen", "127.0.0.1:0", "--threads", "1",
             "--max-connections", "1000"], env=environment.env, preexec_fn=low_limit,
            stdout=harness.subprocess.PIPE, stderr=harness.subprocess.PIPE, text=True)
        line = process.stdout.readline()
        process.terminate()
        _, errors = process.communicate(timeout=20)
        self.assertIn("listening on", line)
        self.assertIn("open-file limit is 200", errors)
        self.assertRegex(errors, r"serving at most \d+ connections instead of 1000")
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    harness.main()
