// CHECKMA end to end over a real seal database, on every backend: each row of its answer
// table, the order of its checks, and the old-code fallback of profile 50.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

#include "platform/components.h"
#include "platform/convert.h"
#include "service/service_db.h"

namespace pindrel::testing {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// This is the ACCNO that SetUp stores with account code 1001, so a cheque that pairs it with 1002
// is a mismatch.
constexpr char kZh[] = "201000000001";
constexpr char kLostMessage[] = "该支票已挂失!";
constexpr char kWrongCode[] = "输入密码不正确!";
// Ends with a full-width exclamation mark, unlike the two messages above. The answers are compared
// exactly, so the difference matters.
constexpr char kMismatch[] = "中心与网点账号数据库不一致！";

// Adds accounts, loss reports and old-code records to the database fixture. The rows from SetUp
// are shared by all cases, and each cheque number stands for one situation: lifted, lost,
// unreadable kind, or reported under another type.
class CheckMaTest : public ServiceDbTest {
 public:
  void SetUp() override {
    ServiceDbTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so without this
    // test the inserts would run with no usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    std::ofstream(dir_ / "pdcheck.key") << "old-code key of the test bank";
    setenv("PINDREL_PDCHECK_KEY_FILE", (dir_ / "pdcheck.key").c_str(), 1);
    Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1001, '201000000001', '甲公司')");
    Exec("INSERT INTO ZL (ZHDM, ACCNO, ACCNAME) VALUES (1002, '201000000002', '乙公司')");
    // Cheque 00001234: reported lost once, the newest row lifts it; highest count 3.
    AddLoss(1001, "00001234", 3, 1, "0");
    // Inserted before the row with GSTIMES 2 on purpose: the newest row is the one with the
    // highest GSTIMES, not the one stored last.
    AddLoss(1001, "00001234", 3, 3, "1");
    AddLoss(1001, "00001234", 3, 2, "0");
    AddLoss(1001, "00001235", 3, 1, "0");  // newest row says lost
    AddLoss(1001, "00001235", 3, 2, "1");
    AddLoss(1001, "00001236", 3, 1, "x");  // a kind that is no number
    AddLoss(1001, "00001237", 4, 5, "0");  // the same number under another type
  }

  // `kind` is a string so that a case can store a value such as "x", which the service must then
  // refuse with "Type mismatch".
  void AddLoss(int zhdm, const std::string& zph, int pzlx, int times, const std::string& kind) {
    Exec("INSERT INTO GS (GSZHDM, GSZPH, PZLX, GSTIMES, GSCZLX) VALUES (?, ?, ?, ?, ?)",
         platform::Values(zhdm, zph, pzlx, times, kind));
  }

  // The record is computed from the date, the cheque number and the code, so the row must store
  // the same date and number that went into it.
  void AddOldCode(const std::string& check_no, const std::string& date, const std::string& code) {
    const platform::Bytes record =
        platform::CallMakePD(date, check_no, platform::Bytes(code.begin(), code.end()));
    Exec("INSERT INTO MERROWAYOLDMIMA (CHECKNO, LOGINDATE, CHECKPD) VALUES (?, ?, ?)",
         platform::Values(check_no, date, record));
  }

  // The code the bundled cipher gives for account kZh under the test centre key (these
  // cheque inputs and loss counts), computed once and written here: a change in what CHECKMA
  // feeds the cipher, or in what order, shows as a code that no longer matches.
  static std::string CipherCode(const std::string& zph, const std::string& zplx, int times) {
    // The loss count is part of the key of this table: cheque 00001234 has one code for count 3
    // and quite another for count 0.
    static constexpr struct {
      const char* zph;
      const char* zplx;
      int times;
      const char* code;
    } kCodes[] = {
        {"00001234", "3", 3, "13696200209781960474"}, {"00009999", "3", 0, "85385870307774322470"},
        {"00001237", "3", 0, "67559784231206982181"}, {"00001234", "3", 0, "65170489077060462132"},
        {"00001235", "3", 2, "51243737411429087084"},
    };
    for (const auto& v : kCodes) {
      if (zph == v.zph && zplx == v.zplx && times == v.times) return v.code;
    }
    // Fails loudly, because an empty code returned in silence would let a case that expects a
    // wrong code pass for the wrong reason.
    ADD_FAILURE() << "no fixed code for " << zph << "/" << zplx << "/" << times;
    return {};
  }

  // ZPMA has to stay last: the case with a missing ZPMA removes it with pop_back.
  static Params Cheque(const std::string& zh, const std::string& zhdm, const std::string& zph,
                       const std::string& zplx, const std::string& zpma) {
    return {{"ZH", zh}, {"ZHDM", zhdm}, {"ZPH", zph}, {"ZPLX", zplx}, {"ZPMA", zpma}};
  }
};

// One row of the answer table. `setup` and `params` are functions so that they run inside the
// loop, after the defaults are back in place, and not while the table is being built.
struct Case {
  const char* name;
  std::function<void(CheckMaTest&)> setup;
  std::function<Params()> params;
  std::string value;
  std::string message;  // exact, or the part the message must contain when `contains`
  Refusal refusal;      // the reason the service tells the host
  bool contains = false;
};

// The short form of a code is its end: for 00001234, type 3 and count 3, the code
// 13696200209781960474 gives "960474".
auto Tail(const std::string& zph, const std::string& zplx, int times, size_t n = 6) {
  return platform::RightChars(CheckMaTest::CipherCode(zph, zplx, times), n);
}

const std::function<void(CheckMaTest&)> kNoSetup = [](CheckMaTest&) {};

TEST_P(CheckMaTest, EveryRowOfTheAnswerTable) {
  // Several rows fix the order of the checks by giving a request two possible outcomes. Cheque
  // 00001235 comes with its correct code and is still refused as lost, and a missing ZPMA is
  // reported even though the key file is gone too. The count fed to the cipher is the highest
  // GSTIMES for that number and type, so 00001237, reported only under type 4, is computed with 0
  // for type 3.
  const std::vector<Case> cases = {
      {"code matches its six-character tail", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001234", "3", Tail("00001234", "3", 3)); }, "1", "",
       Refusal::kNone},
      {"the whole code matches", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001234", "3", CipherCode("00001234", "3", 3)); }, "1", "",
       Refusal::kNone},
      {"no loss report: the count fed is 0", kNoSetup,
       [] { return Cheque(kZh, "1001", "00009999", "3", Tail("00009999", "3", 0)); }, "1", "",
       Refusal::kNone},
      {"a report under another type does not count", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001237", "3", Tail("00001237", "3", 0)); }, "1", "",
       Refusal::kNone},
      {"a code computed with another loss count", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001234", "3", Tail("00001234", "3", 0)); }, "0",
       kWrongCode, Refusal::kWrongCode},
      {"wrong code", kNoSetup, [] { return Cheque(kZh, "1001", "00001234", "3", "000000"); }, "0",
       kWrongCode, Refusal::kWrongCode},
      {"empty code", kNoSetup, [] { return Cheque(kZh, "1001", "00001234", "3", ""); }, "0",
       kWrongCode, Refusal::kWrongCode},
      {"blank code", kNoSetup, [] { return Cheque(kZh, "1001", "00001234", "3", "      "); }, "0",
       kWrongCode, Refusal::kWrongCode},
      {"account code differs", kNoSetup,
       [] { return Cheque(kZh, "1002", "00001234", "3", Tail("00001234", "3", 3)); }, "0",
       kMismatch, Refusal::kAccountMismatch},
      {"account unknown to the centre", kNoSetup,
       [] { return Cheque("999", "1001", "00001234", "3", "x"); }, "0", kMismatch,
       Refusal::kAccountMismatch},
      {"newest loss row says lost", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001235", "3", Tail("00001235", "3", 2)); }, "0",
       kLostMessage, Refusal::kChequeLost},
      {"loss kind is no number", kNoSetup, [] { return Cheque(kZh, "1001", "00001236", "3", "x"); },
       "0", "Type mismatch", Refusal::kRequestError},
      {"account code is no number", kNoSetup,
       [] { return Cheque(kZh, "10x1", "00001234", "3", "x"); }, "0", "Type mismatch",
       Refusal::kRequestError},
      {"cheque type is no number", kNoSetup,
       [] { return Cheque(kZh, "1001", "00001234", "x", "x"); }, "0", "Type mismatch",
       Refusal::kRequestError},
      {"key file missing", [](CheckMaTest& f) { f.RemoveKey(); },
       [] { return Cheque(kZh, "1001", "00001234", "3", "x"); }, "0", "中心密钥文件丢失!",
       Refusal::kKeyMissing},
      {"missing ZPMA is answered before the key is read", [](CheckMaTest& f) { f.RemoveKey(); },
       [] {
         Params p = Cheque(kZh, "1001", "00001234", "3", "");
         p.pop_back();
         return p;
       },
       "0", "ZPMA", Refusal::kRequestError, true},
      {"MIMA 1 accepts any code after the checks",
       [](CheckMaTest& f) {
         // The code sent in this row is empty, so only the setting can explain the acceptance.
         f.WriteSettings({{"MIMASYSTEM", {{"MIMA", "1"}}}});
       },
       [] { return Cheque(kZh, "1001", "00001234", "3", ""); }, "1", "", Refusal::kNone},
      {"MIMA 1 still refuses a lost cheque",
       [](CheckMaTest& f) {
         // The setting waives the comparison of the code and nothing else; the loss check still
         // runs.
         f.WriteSettings({{"MIMASYSTEM", {{"MIMA", "1"}}}});
       },
       [] { return Cheque(kZh, "1001", "00001235", "3", ""); }, "0", kLostMessage,
       Refusal::kChequeLost},
      {"MIMA that is no number",
       [](CheckMaTest& f) {
         f.WriteSettings({{"MIMASYSTEM", {{"MIMA", "abc"}}}});
       },
       [] { return Cheque(kZh, "1001", "00001234", "3", "x"); }, "0", "Type mismatch",
       Refusal::kRequestError},
      {"cipher creates no object", [](CheckMaTest& f) { f.UseCipherLibrary(PINDREL_NULL_CIPHER); },
       [] { return Cheque(kZh, "1001", "00001234", "3", "x"); }, "0", "密码计算组件创建失败",
       Refusal::kCipherNotCreated},
      {"cipher library missing",
       [](CheckMaTest& f) { f.UseCipherLibrary("/nonexistent/cipher.so"); },
       [] { return Cheque(kZh, "1001", "00001234", "3", "x"); }, "0",
       "a component could not be loaded (ref ", Refusal::kRequestError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, and an earlier one may have changed the settings, removed the
    // key or chosen another cipher library. These three lines undo that, so they must come before
    // the row's own setup.
    WriteSettings();
    WriteKey({kCentreKey});
    std::filesystem::remove(dir_ / "components.ini");
    c.setup(*this);
    auto [value, message] = Call("CHECKMA", c.params());
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(last_outcome_.function, ServedFunction::kCheckMa);
    EXPECT_TRUE(last_outcome_.answered);
    // The answer carries the value as text and the outcome as a number; both must say the same.
    EXPECT_EQ(std::to_string(last_outcome_.value), c.value);
    // One side is made a std::string so that the labels are compared by content and not by
    // address, and a failure prints names instead of numbers.
    EXPECT_EQ(RefusalLabel(last_outcome_.refusal), std::string(RefusalLabel(c.refusal)));
    // Used where the full text is not fixed here, such as the load failure, whose message goes on
    // after "(ref ".
    if (c.contains) {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

TEST_P(CheckMaTest, OldCodesAreTriedForProfile50Only) {
  // The short number 5555 ends both stored numbers, so both records are candidates for it, while
  // 00005555 fits only the second one.
  AddOldCode("X0005555", "2019-06-30", "ZZZZZZ");  // also ends with the cheque number
  AddOldCode("00005555", "2020-01-02", "OLD123");
  // None of these codes is what the cipher gives, so an acceptance can come only from the old
  // records. OLD123456 passes because its first six bytes are OLD123, while OLD12 has five and
  // ends in an error instead of a plain refusal. The last row sends an accepted code under another
  // profile and is refused.
  const struct {
    const char* name;
    const char* mode;
    const char* zph;
    const char* zpma;
    std::string value;
    std::string message;
  } cases[] = {
      {"accepted by the record whose number ends with the cheque's", "MERROWAY", "00005555",
       "OLD123", "1", ""},
      {"blanks around the cheque number do not matter", "MERROWAY", " 00005555 ", "OLD123", "1",
       ""},
      {"only the first six bytes count", "MERROWAY", "00005555", "OLD123456", "1", ""},
      {"the other record accepts its own code", "MERROWAY", "5555", "ZZZZZZ", "1", ""},
      {"no record accepts", "MERROWAY", "00005555", "OLD999", "0", kWrongCode},
      {"no record of the cheque", "MERROWAY", "00006666", "OLD123", "0", kWrongCode},
      {"a code shorter than six bytes", "MERROWAY", "00005555", "OLD12", "0",
       "Subscript out of range"},
      {"another profile never asks", "普通银行", "00005555", "OLD123", "0", kWrongCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // MODE selects the profile: MERROWAY turns the old-code fallback on, and the other name leaves
    // it off.
    WriteSettings({{"USER", {{"MODE", c.mode}}}});
    auto [value, message] = Call("CHECKMA", Cheque(kZh, "1001", c.zph, "3", c.zpma));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(message, c.message);
  }
  // Without profile 50 the table is not read at all: its loss changes nothing.
  Exec("DROP TABLE MERROWAYOLDMIMA");
  // This call runs under the settings of the last row above, which is the one without the
  // fallback. A MERROWAY row added at the end of the table would make it query the dropped table.
  EXPECT_EQ(Call("CHECKMA", Cheque(kZh, "1001", "00005555", "3", "OLD123")),
            std::make_pair(std::string("0"), std::string(kWrongCode)));
}

// Runs each test once per database, so the queries and the stored records have to behave alike on
// both.
INSTANTIATE_TEST_SUITE_P(Backends, CheckMaTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace pindrel::testing
