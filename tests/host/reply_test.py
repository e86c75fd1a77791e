#!/usr/bin/env python3
"""POST /reply end to end: each function's answer over one kept-alive connection, on SQLite and
PostgreSQL, and the access log those requests leave."""
import harness


class ReplyTest(harness.HostTest):
    def test_each_function_over_one_connection(self):
        environment = self.environment
        server = self.serve()
        conn = server.http()
        zpma = environment.mima("00001234")

        cases = [  # (what, request, expected in the answer, function and value logged)
            ("GETKEY", harness.call_message("GETKEY"),
             "<VALUE>1</VALUE><ERROR><MESSAGE>" + harness.CENTRE_KEY, "GETKEY 1"),
            ("CHECKMA accepted", harness.cheque(zpma=zpma), "<VALUE>1</VALUE><ERROR><MESSAGE/>",
             "CHECKMA 1"),
            ("CHECKMA wrong code", harness.cheque(zpma="x" + zpma),
             "<VALUE>0</VALUE><ERROR><MESSAGE>输入密码不正确!</MESSAGE>", "CHECKMA 0"),
            ("ISEXISTZPID free", harness.call_message(
                "ISEXISTZPID", "<CheckNoBegin>00001234</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>"),
             "<VALUE>1</VALUE>", "ISEXISTZPID 1"),
            ("an unknown function", harness.call_message("CHECK"), "远程调用方法名错误!", "unknown 0"),
            ("an ill-formed text", "<REQUEST>", "载入网点传输串出错!", "ill_formed 0"),
        ]
        for what, request, expected, _ in cases:
            with self.subTest(what):
                status, content_type, body = server.post(request, connection=conn)
                self.assertEqual(status, 200)
                self.assertEqual(content_type, "text/xml; charset=UTF-8")
                self.assertIn(expected, body.decode("utf-8"))
        first_socket = conn.sock

        # A client request declares GB2312; sent as UTF-8, it still comes back in GB2312, so
        # the declaration holds.
        status, content_type, body = server.post(harness.register("00001234", "00001236"),
                                                 connection=conn)
        self.assertEqual((status, content_type), (200, "text/xml; charset=GB2312"))
        answer = body.decode("gbk")
        self.assertTrue(answer.startswith('<?xml version="1.0" encoding="GB2312"?>'), answer)
        self.assertIn("<RETURN><VALUE>0</VALUE></RETURN>", answer)
        self.assertEqual(len(environment.sql("SELECT ZPID FROM ZPGL")), 3)

        status, _, body = server.post(harness.call_message(
            "ISEXISTZPID", "<CheckNoBegin>00001236</CheckNoBegin><CheckNoEnd>00001240</CheckNoEnd>"),
            connection=conn)
        self.assertIn("输入的支票号已经存在，请重新输入!", body.decode("utf-8"))
        self.assertIs(conn.sock, first_socket, "the connection was not kept alive")
        conn.close()

        self.assertEqual(server.stop(), 0)
        log = [line for line in server.errors().splitlines() if " /reply " in line]
        logged = [case[3] for case in cases] + ["UpdateZPGL 0", "ISEXISTZPID 0"]
        self.assertEqual(len(log), len(logged), server.errors())
        for entry, served in zip(log, logged):
            self.assertRegex(entry, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ "
                             r"POST /reply %s 200 \d+\.\d{3}ms$" % served)
        text = server.errors()
        for secret in (harness.CENTRE_KEY[:16], zpma, harness.ACCOUNT, "<REQUEST"):
            self.assertNotIn(secret, text)


class ReplyPostgresTest(ReplyTest):
    backend = "postgres"


if __name__ == "__main__":
    harness.main()
