#!/usr/bin/env python3
"""Texts on the wire: the charset a body is read in, Chinese values stored as the same
characters on SQLite and PostgreSQL, and answers written back in the charset the declaration
and Content-Type name."""
import harness

EMOJI = "\U0001F600"  # a character GBK cannot hold


class CharsetTest(harness.HostTest):
    def test_a_gbk_client_request_is_stored_as_chinese_and_answered_in_gbk(self):
        server = self.serve()
        request = harness.register("00001234", "00001235", opcode="张三", shhy="营业部")
        for what, content_type in [("charset in Content-Type", "text/xml; charset=GBK"),
                                   ("only the GB2312 declaration", "text/xml")]:
            with self.subTest(what):
                self.environment.sql("DELETE FROM ZPGL")
                status, answer_type, body = server.post(request.encode("gbk"), content_type)
                self.assertEqual((status, answer_type), (200, "text/xml; charset=GB2312"))
                answer = body.decode("gbk")
                self.assertTrue(answer.startswith('<?xml version="1.0" encoding="GB2312"?>'))
                self.assertIn("<RETURN><VALUE>0</VALUE></RETURN>", answer)
                self.assertEqual(self.environment.sql("SELECT OpCode, SHHY FROM ZPGL ORDER BY ZPID"),
                                 [["张三", "营业部"], ["张三", "营业部"]])
        # A refused run is answered with its Chinese message in GBK, also to a UTF-8 request.
        for body, content_type in [(harness.register("12A", "1").encode("gbk"), "text/xml"),
                                   (harness.register("12A", "1").encode(), "text/xml; charset=utf-8")]:
            status, answer_type, answer = server.post(body, content_type)
            self.assertEqual((status, answer_type), (200, "text/xml; charset=GB2312"))
            self.assertIn("<MESSAGE>起始支票号和结束支票号有误。</MESSAGE>", answer.decode("gbk"))

    def test_a_call_message_comes_back_in_the_charset_it_came_in(self):
        server = self.serve()
        # The cheque's code is wrong, so the answer carries a Chinese message; the note is sent
        # back as it came, the emoji included.
        note = "<NOTE>张三&#128512;</NOTE>"
        request = harness.cheque(zpma="000000").replace("<ZPMA>", note + "<ZPMA>")
        declared = '<?xml version="1.0" encoding="%s"?>'
        cases = [  # (what, body bytes, Content-Type, answer charset, how the emoji comes back)
            ("GBK named in Content-Type", request.encode("gbk"), "text/xml; charset=gbk",
             "GBK", "&#128512;"),
            ("GB2312 named in Content-Type", request.encode("gbk"), "text/xml; charset=GB2312",
             "GB2312", "&#128512;"),
            ("GBK named by the declaration", (declared % "GBK" + request).encode("gbk"),
             "text/xml", "GBK", "&#128512;"),
            ("GB18030", request.encode("gb18030"), "text/xml; charset=GB18030", "GB18030", EMOJI),
            ("no charset at all", request.encode("utf-8"), "text/xml", "UTF-8", EMOJI),
            ("no Content-Type", request.encode("utf-8"), None, "UTF-8", EMOJI),
        ]
        for what, body, content_type, charset, emoji in cases:
            with self.subTest(what):
                status, answer_type, answer = server.post(body, content_type)
                self.assertEqual((status, answer_type), (200, "text/xml; charset=" + charset))
                text = answer.decode({"GB2312": "gbk"}.get(charset, charset))
                self.assertIn("<VALUE>0</VALUE><ERROR><MESSAGE>输入密码不正确!</MESSAGE>", text)
                self.assertIn("<NOTE>张三%s</NOTE>" % emoji, text)

    def test_content_type_wins_over_the_declaration(self):
        # A UTF-8 body under the GB2312 declaration of a client request: read as UTF-8 because
        # Content-Type says so (read as GBK, these bytes would be other, valid characters).
        server = self.serve()
        request = harness.register("00001234", "00001234", opcode="张三").encode("utf-8")
        status, _, _ = server.post(request, "text/xml; charset=utf-8")
        self.assertEqual(status, 200)
        self.assertEqual(self.environment.sql("SELECT OpCode FROM ZPGL"), [["张三"]])


    def test_an_answer_is_written_in_the_encoding_it_declares(self):
        # Content-Type says UTF-8, so the body's declaration is only text; the answer keeps the
        # declaration and is written in it, the characters Latin-1 lacks as references.
        server = self.serve()
        request = harness.call_message("GETKEY", "<N>café 张</N>")
        for declared, charset, note in [("ISO-8859-1", "ISO-8859-1", "café &#24352;"),
                                        ("NO-SUCH-CODE", "UTF-8", "café 张")]:
            with self.subTest(declared):
                body = '<?xml version="1.0" encoding="%s"?>%s' % (declared, request)
                status, answer_type, answer = server.post(body, "text/xml; charset=utf-8")
                self.assertEqual((status, answer_type), (200, "text/xml; charset=" + charset))
                text = answer.decode("latin-1" if charset == "ISO-8859-1" else "utf-8")
                self.assertTrue(text.startswith('<?xml version="1.0" encoding="%s"?>' % declared))
                self.assertIn("<N>%s</N>" % note, text)


class CharsetPostgresTest(CharsetTest):
    backend = "postgres"


if __name__ == "__main__":
    harness.main()
