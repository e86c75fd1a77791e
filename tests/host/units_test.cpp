// The host's small parts on their own: listen addresses, charset names and the access line.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/access_log.h"
#include "host/listen_address.h"
#include "host/wire_charset.h"

namespace pindrel::host {
namespace {

// Checks three independent helpers through their text forms. Listen addresses are parsed,
// formatted back and bound on real loopback sockets; charset names go from a Content-Type header
// to the name used in answers; an access record becomes one log line. The tests share no state,
// and the sockets are held by UniqueFd objects local to each test.
TEST(ListenAddress, ParsesHostAndPortOrSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    uint16_t port;
  };
  // The last colon alone cannot decide: "::1:80" is refused because an IPv6 host needs brackets to
  // be told from its port. 65535 is the highest port a uint16_t holds, so 65536 must be refused
  // and not wrap to 0.
  const Case cases[] = {
      {"127.0.0.1:8480", "127.0.0.1", 8480},
      {"[::1]:0", "::1", 0},
      {"localhost:65535", "localhost", 65535},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":80", nullptr, 0},
      {"::1:80", nullptr, 0},
      {"127.0.0.1:8x", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.host == nullptr) {
      EXPECT_THROW(ParseListenAddress(c.text), std::invalid_argument);
      continue;
    }
    const ListenAddress address = ParseListenAddress(c.text);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // Parsing drops the brackets of "[::1]:0" and formatting has to put them back, so the round
    // trip returns the exact text.
    EXPECT_EQ(FormatAddress(address), c.text);
  }
}

TEST(ListenAddress, ABindFailureNamesTheAddress) {
  // Port 0 lets the system pick a free port, which BoundAddress reads back. The first listener
  // must stay open until the second attempt, or the port would be free again.
  platform::UniqueFd first = OpenListener({"127.0.0.1", 0});
  const ListenAddress taken = BoundAddress(first.get());
  EXPECT_NE(taken.port, 0);
  try {
    OpenListener(taken);
    // Without this, a second bind that succeeds would let the test pass unnoticed.
    ADD_FAILURE() << "bound twice";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot listen on " + FormatAddress(taken) + ": Address already in use");
  }
}

TEST(ListenAddress, Ipv6LoopbackIsBoundAndNamedInBrackets) {
  try {
    platform::UniqueFd fd = OpenListener({"::1", 0});
    const std::string bound = FormatAddress(BoundAddress(fd.get()));
    EXPECT_EQ(bound.rfind("[::1]:", 0), 0u) << bound;
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
}

TEST(WireCharset, NamesAndParameters) {
  struct Case {
    const char* content_type;
    const char* charset;  // as named
    const char* served;   // its name in answers; nullptr when not served
  };
  const Case cases[] = {
      {"text/xml; charset=utf-8", "utf-8", "UTF-8"},
      {"text/xml;charset=\"GBK\"", "GBK", "GBK"},
      {"text/xml; q=1; Charset = gb2312 ", "gb2312", "GB2312"},
      {"text/xml; charset=cp936", "cp936", "GBK"},
      {"application/xml; charset='GB18030'", "GB18030", "GB18030"},
      {"text/xml; charset=latin1", "latin1", nullptr},
      {"text/xml", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(ContentTypeCharset(c.content_type), c.charset);
    // A header without a charset yields an empty name, which goes through the same lookup and must
    // find nothing.
    auto charset = FindCharset(c.charset);
    ASSERT_EQ(charset.has_value(), c.served != nullptr);
    if (charset) {
      EXPECT_EQ(charset->name, c.served);
    }
  }
}

TEST(AccessLog, OneLineOfFieldsWhateverThePath) {
  AccessRecord record;
  // 1798081445 seconds end 11,045 seconds into a UTC day, which is 03:04:05; the remaining 678
  // become the milliseconds.
  record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798081445678));
  record.peer = "127.0.0.1:40312";
  record.method = "POST";
  record.path = "/reply";
  record.function = "CHECKMA";
  record.result = "1";
  record.status = 200;
  record.latency = std::chrono::microseconds(412);
  EXPECT_EQ(FormatAccessLine(record),
            "2026-12-24T03:04:05.678Z 127.0.0.1:40312 POST /reply CHECKMA 1 200 0.412ms");

  // Spaces separate the fields and a line break would start a new record, so each such character
  // in the path becomes one "?".
  record.path = "/a b\r\nforged line" + std::string(100, 'x');
  // Empty text and status 0 are written as "-", which keeps the number of fields constant.
  record.function.clear();
  record.result.clear();
  record.status = 0;
  const std::string line = FormatAccessLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find(" /a?b??forged?line"), std::string::npos) << line;
  EXPECT_NE(line.find(" - - - 0.412ms"), std::string::npos) << line;
  EXPECT_LT(line.size(), 200u);
}

}  // namespace
}  // namespace pindrel::host
