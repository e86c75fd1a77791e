#!/usr/bin/env python3
"""TLS and client certificates: throwaway CAs and certificates made with openssl; a client
without a certificate, or with one another CA signed, is answered 403 before the service sees
its request."""
import http.client
import os
import ssl
import subprocess

import harness


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificate(folder, name, ca=None, san=None):
    """NAME.key and NAME.pem in `folder`: a CA of its own when `ca` is None, else signed by
    the CA named `ca`."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    if ca is None:
        openssl("req", "-x509", *ec, "-keyout", name + ".key", "-out", name + ".pem",
                "-days", "2", "-subj", "/CN=" + name, cwd=folder)
        return
    openssl("req", *ec, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name,
            cwd=folder)
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\n" + ("subjectAltName=%s\n" % san if san else ""))
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", extensions,
            cwd=folder)


class TlsTest(harness.HostTest):
    def setUp(self):
        super().setUp()
        self.certs = self.environment.path("certs")
        os.makedirs(self.certs)
        make_certificate(self.certs, "bank_ca")
        make_certificate(self.certs, "other_ca")
        make_certificate(self.certs, "server", ca="bank_ca", san="IP:127.0.0.1")
        make_certificate(self.certs, "branch", ca="bank_ca")
        make_certificate(self.certs, "stranger", ca="other_ca")

    def cert(self, name, ext="pem"):
        return os.path.join(self.certs, "%s.%s" % (name, ext))

    def ask(self, server, client=None):
        """GETKEY over TLS, presenting the certificate `client` (none when None)."""
        context = ssl.create_default_context(cafile=self.cert("bank_ca"))
        if client:
            context.load_cert_chain(self.cert(client), self.cert(client, "key"))
        conn = http.client.HTTPSConnection(*server.address, context=context, timeout=10)
        body = harness.call_message("GETKEY").encode()
        conn.request("POST", "/reply", body=body, headers={"Content-Type": "text/xml"})
        response = conn.getresponse()
        answer = response.read().decode()
        conn.close()
        return response.status, answer

    def test_client_certificates_are_verified(self):
        server = self.serve("--tls-cert", self.cert("server"), "--tls-key", self.cert("server", "key"),
                            "--client-ca", self.cert("bank_ca"))
        cases = [  # (client certificate, status)
            ("branch", 200),
            (None, 403),
            ("stranger", 403),
        ]
        for client, status in cases:
            with self.subTest(client=client):
                got, answer = self.ask(server, client)
                self.assertEqual(got, status, answer)
                if status == 200:
                    self.assertIn("<VALUE>1</VALUE>", answer)
                else:
                    self.assertIn("client certificate", answer)
        server.stop()
        self.assertEqual(server.errors().count(" 403 "), 2, server.errors())

    def test_tls_without_client_certificates(self):
        server = self.serve("--tls-cert", self.cert("server"), "--tls-key", self.cert("server", "key"))
        status, answer = self.ask(server)
        self.assertEqual(status, 200, answer)
        # Plain HTTP on the TLS port is not served.
        sock = server.connect()
        sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertNotIn(b"200 OK", harness.read_until_closed(sock))
        sock.close()


if __name__ == "__main__":
    harness.main()
