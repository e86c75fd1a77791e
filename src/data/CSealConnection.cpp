/*
 * Manages one database connection from the choice of login to the close. The constructor loads the
 * slot number and the credentials; COpen then selects a provider from m_DbMode and opens with the
 * user and password of that slot. m_ConnState is a copy of the connection's state, and it, not the
 * live state, decides whether CClose and the destructor close anything. Failures of opening and of
 * transactions are both recorded and sent to the failure log, while a failed close is just
 * recorded.
 */
#include "data/CSealConnection.h"

#include <cctype>
#include <string>
#include <utility>

#include "config/CSysCfg.h"
#include "data/modClassIDGenerator.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/error.h"
#include "platform/file_view.h"
#include "support/failure_log.h"

namespace pindrel {

namespace {

constexpr const char* kSource = "CSealConnection";

// Position of the first occurrence of `needle` (ASCII) in `text`, ignoring letter case.
size_t FindNoCase(const std::string& text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string::npos;
  // The last start tried is text.size() - needle.size(): with 10 characters and a needle of 8, i
  // runs from 0 to 2. An empty needle matches at 0.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    // The casts matter because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    while (k < needle.size() && std::toupper(static_cast<unsigned char>(text[i + k])) ==
                                    std::toupper(static_cast<unsigned char>(needle[k]))) {
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

// Reports a captured failure of `operation`, unless it only follows from one reported before:
// an operation on a connection that did not open, a rollback with no transaction left.
void ReportCaptured(const char* operation, const platform::ErrorInfo& e) {
  namespace dberr = platform::db::dberr;
  if (e.number == dberr::kObjectClosed || e.number == dberr::kNoTransaction) return;
  failure_log::Report(std::string(kSource) + "." + operation, e);
}

// Runs `body` capturing its failure in `number` / `message`, reported as one of `operation`.
template <class Body>
void CaptureReported(int32_t& number, std::string& message, const char* operation, Body&& body) {
  platform::Capture(number, message, std::forward<Body>(body),
                    [operation](const platform::ErrorInfo& e) { ReportCaptured(operation, e); });
}

}  // namespace

CSealConnection::CSealConnection() {
  ClassDebugID_ = modClassIDGenerator::NextClassDebugID();
  m_LoginSlot = 0;
  {
    // Every connection of a request reads the same key: it is read once per view.
    thread_local platform::ViewMemo<std::string> slot_text;
    // Only the number's form is checked here. A DBUSER of 7 passes construction and fails later in
    // COpen, which tests the range before it uses the slot as an index.
    m_LoginSlot = platform::StrictInt16(slot_text.Get(
        {}, [] { return CSysCfg().GetINIData("SYSTEM", "DBUSER", "0", "CONVERT.INI"); }));
  }
  MyConnection_ = std::make_shared<platform::db::Connection>();
  m_DbMode = "SQLSERVER";
  m_ConnState = MyConnection_->State();
  platform::db::LoginSlots slots = platform::db::LoadLoginSlots();
  for (size_t i = 0; i < slots.size(); ++i) {
    m_LoginUser[i] = std::move(slots[i].user);
    m_LoginPassword[i] = std::move(slots[i].password);
  }
  ErrorNum_ = 0;
  ErrorMsg_.clear();
}

CSealConnection::~CSealConnection() {
  // CClose captures its error, so a failing close is recorded instead of leaving the destructor as
  // an exception.
  if (m_ConnState == db::state::kOpen) CClose();
}

std::string CSealConnection::ProviderName() const { return MyConnection_->Provider(); }
// The mode takes effect at the next COpen; until then ProviderName() still gives the connection's
// earlier provider.
void CSealConnection::ProviderName(const std::string& szProvider) { m_DbMode = szProvider; }
int32_t CSealConnection::CmdTimeout() const { return MyConnection_->CommandTimeout(); }
void CSealConnection::CmdTimeout(int32_t lCmdTimeout) {
  MyConnection_->CommandTimeout(lCmdTimeout);
}
int32_t CSealConnection::ConnectTimeout() const { return MyConnection_->ConnectionTimeout(); }
void CSealConnection::ConnectTimeout(int32_t lConnectTimeout) {
  MyConnection_->ConnectionTimeout(lConnectTimeout);
}
std::string CSealConnection::ConnectString() const { return MyConnection_->ConnectionString(); }

void CSealConnection::ConnectString(const std::string& szConnectStr) {
  // The connection comes first: if it refuses the string and raises, m_ConnectString keeps its old
  // value.
  MyConnection_->ConnectionString(szConnectStr);
  m_ConnectString = szConnectStr;
}

std::string CSealConnection::DefaultDbName() const { return MyConnection_->DefaultDatabase(); }
void CSealConnection::DefaultDbName(const std::string& szDbName) {
  MyConnection_->DefaultDatabase(szDbName);
}
int32_t CSealConnection::ConnectMode() const { return MyConnection_->Mode(); }
void CSealConnection::ConnectMode(int32_t lMode) { MyConnection_->Mode(lMode); }

void CSealConnection::SelectProvider() {
  // Letter case plays no part here, so "db2" selects the DB2 branch, whereas CSealRecordset::COpen
  // compares m_DbMode exactly. A mode that matches no branch leaves the provider as it was.
  std::string mode = platform::UpperCase(m_DbMode);
  if (mode == "SQLSERVER" || mode.empty() || mode == "SQLOLEDB") {
    MyConnection_->Provider("SQLOLEDB");
  } else if (mode == "DB2") {
    size_t at = FindNoCase(m_ConnectString, "DATABASE");
    if (at == std::string::npos) {
      platform::Raise(platform::errnum::kInvalidArgument, kSource,
                      "DB2 mode needs a connection string with a DATABASE part");
    }
    // Replaces the 8 letters of DATABASE and keeps what follows: "DRIVER={SQL
    // Server};SERVER=x;DATABASE=y" becomes "DRIVER={SQL Server};SERVER=x;DSN=y", and the driver
    // step below reduces it to "SERVER=x;DSN=y".
    std::string rewritten = m_ConnectString.substr(0, at) + "DSN" + m_ConnectString.substr(at + 8);
    constexpr std::string_view kDriverClause = "DRIVER={SQL SERVER};";
    size_t driver = FindNoCase(rewritten, kDriverClause);
    // Anything standing before the driver clause is dropped together with it.
    if (driver != std::string::npos) rewritten = rewritten.substr(driver + kDriverClause.size());
    // The stored string no longer has the DATABASE part that was replaced, so a later open in DB2
    // mode needs to be given a full string again.
    m_ConnectString = rewritten;
    MyConnection_->Provider("MSDASQL");
  } else if (mode == "ACCESS") {
    MyConnection_->Provider("Microsoft.Jet.OLEDB.4.0");
  }
}

void CSealConnection::COpen(const std::string& ConnectionString, const std::string& /*szUser*/,
                            const std::string& /*szPwd*/, int16_t OpenOption) {
  CaptureReported(ErrorNum_, ErrorMsg_, "COpen", [&] {
    // Stored before SelectProvider runs, since that reads m_ConnectString and may rewrite it; Open
    // then uses the rewritten text.
    if (!ConnectionString.empty()) m_ConnectString = ConnectionString;
    SelectProvider();
    if (m_LoginSlot < 0 || m_LoginSlot >= static_cast<int16_t>(platform::db::kLoginSlots)) {
      platform::RaiseStandard(platform::errnum::kSubscriptOutOfRange, kSource);
    }
    size_t slot = static_cast<size_t>(m_LoginSlot);
    MyConnection_->Open(m_ConnectString, m_LoginUser[slot], m_LoginPassword[slot], OpenOption);
    // Reached only when Open did not raise. The state is read back from the connection, not
    // assumed to be open.
    m_ConnState = MyConnection_->State();
  });
}

int32_t CSealConnection::BeginTrans() {
  int32_t level = 0;
  CaptureReported(ErrorNum_, ErrorMsg_, "BeginTrans", [&] { level = MyConnection_->BeginTrans(); });
  return level;
}

void CSealConnection::CommitTrans() {
  CaptureReported(ErrorNum_, ErrorMsg_, "CommitTrans", [&] { MyConnection_->CommitTrans(); });
}

void CSealConnection::RollbackTrans() {
  CaptureReported(ErrorNum_, ErrorMsg_, "RollbackTrans", [&] { MyConnection_->RollbackTrans(); });
}

void CSealConnection::CClose() {
  platform::Capture(ErrorNum_, ErrorMsg_, [&] {
    if (m_ConnState == db::state::kOpen) {
      // The copy is set to closed only after Close returns. If Close raises, m_ConnState stays
      // open and the destructor tries once more.
      MyConnection_->Close();
      m_ConnState = db::state::kClosed;
    }
  });
}

// Asks the connection itself, so the answer can differ from m_ConnState when the connection
// changed state outside COpen and CClose.
int16_t CSealConnection::GetState() const { return static_cast<int16_t>(MyConnection_->State()); }

}  // namespace pindrel
