/*
 * Runs queries and gives access to their rows through one platform recordset. COpen closes the
 * previous result, prepares the text and values, picks the cursor location and opens; the moving,
 * field and editing members then work on the current row of that same object. A result can also
 * come from outside through AttachRecordset, as CSealCommand does after a run. The capturing
 * members share one error number and message, so a caller reads them before the next such call.
 * Failures of COpen and Update also go to the failure log.
 */
#include "data/CSealRecordset.h"

#include <filesystem>
#include <optional>

#include "data/modClassIDGenerator.h"
#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/failure_log.h"

namespace pindrel {

namespace {

// Find's own code for a search that ended without a match; it is stored directly and no error is
// raised for it.
constexpr int32_t kCantFind = 1;
constexpr const char* kCantFindText = "Can't Find it";

}  // namespace

void CheckWalkedRows(int32_t count, const char* source) {
  // 32768 rows pass, since indexes 0 to 32767 fit a signed 16-bit number; 32769 raises. A negative
  // count passes too.
  if (count > kMaxWalkedRows) platform::RaiseStandard(platform::errnum::kOverflow, source);
}

// Initialisers run in declaration order and ClassDebugID_ is declared first, so when no id is left
// the error comes before a recordset is made.
CSealRecordset::CSealRecordset()
    : ClassDebugID_(modClassIDGenerator::NextClassDebugID()),
      MyRecordset_(std::make_shared<platform::db::Recordset>()) {}

// CClose captures, so a failing close does not throw from here. Whoever still holds the object
// from MyRecordset() finds it closed afterwards.
CSealRecordset::~CSealRecordset() { CClose(); }

void CSealRecordset::AttachRecordset(std::shared_ptr<platform::db::Recordset> recordset) {
  // The other members use MyRecordset_ without testing it, so `recordset` must not be null.
  MyRecordset_ = std::move(recordset);
}

int32_t CSealRecordset::AbsPage() const { return MyRecordset_->AbsolutePage(); }
void CSealRecordset::AbsPage(int32_t lPage) { MyRecordset_->AbsolutePage(lPage); }
int32_t CSealRecordset::TotalPage() const { return MyRecordset_->PageCount(); }
int32_t CSealRecordset::Pagesize() const { return MyRecordset_->PageSize(); }
void CSealRecordset::Pagesize(int32_t lPageSize) { MyRecordset_->PageSize(lPageSize); }
bool CSealRecordset::IsBof() const { return MyRecordset_->Bof(); }
bool CSealRecordset::IsEof() const { return MyRecordset_->Eof(); }
int32_t CSealRecordset::RecordCount() const { return MyRecordset_->RecordCount(); }
std::string CSealRecordset::QrySource() const { return MyRecordset_->Source(); }
void CSealRecordset::QrySource(const std::string& szSource) { MyRecordset_->Source(szSource); }
std::string CSealRecordset::QryFilter() const { return MyRecordset_->Filter(); }
void CSealRecordset::QryFilter(const std::string& szFilter) { MyRecordset_->Filter(szFilter); }
int32_t CSealRecordset::AbsPosition() const { return MyRecordset_->AbsolutePosition(); }
void CSealRecordset::AbsPosition(int32_t lPos) { MyRecordset_->AbsolutePosition(lPos); }
int32_t CSealRecordset::Cursortype() const { return MyRecordset_->CursorType(); }
void CSealRecordset::Cursortype(int32_t lCursorType) { MyRecordset_->CursorType(lCursorType); }
int32_t CSealRecordset::LockType() const { return MyRecordset_->LockType(); }
void CSealRecordset::LockType(int32_t lLockType) { MyRecordset_->LockType(lLockType); }

void CSealRecordset::ActiveConnection(const std::shared_ptr<CSealConnection>& sealconn) {
  if (!sealconn) platform::RaiseStandard(platform::errnum::kObjectNotSet, "CSealRecordset");
  MyRecordset_->ActiveConnection(sealconn->MyConnection());
}

void CSealRecordset::SetFieldValue(const std::string& szFdname, const platform::Variant& FdValue) {
  MyRecordset_->Fields(szFdname).Value(FdValue);
}

std::string CSealRecordset::GetFieldValue(const std::string& szFdname) {
  std::string text;
  // A Null field, a blank one and a failed read all give "", and only ErrorNum tells the failure
  // apart.
  Capture([&] { text = platform::Trim(MyRecordset_->Fields(szFdname).Value().ToTextOrEmpty()); });
  return text;
}

std::string CSealRecordset::GetFieldValueByIndex(int32_t index) {
  // An index of -1 turns into the largest size_t, so Fields is asked for a position far past the
  // last field, not for a negative one.
  return platform::Trim(MyRecordset_->Fields(static_cast<size_t>(index)).Value().ToTextOrEmpty());
}

std::string CSealRecordset::GetFieldName(int16_t FieldNum) {
  std::string name;
  Capture([&] { name = MyRecordset_->Fields(static_cast<size_t>(FieldNum)).Name(); });
  return name;
}

int32_t CSealRecordset::GetFieldType(int16_t FieldNum) {
  int32_t type = 0;
  Capture([&] {
    type = static_cast<int32_t>(MyRecordset_->Fields(static_cast<size_t>(FieldNum)).Type());
  });
  return type;
}

int32_t CSealRecordset::Fieldcount() {
  int32_t count = 0;
  Capture([&] { count = MyRecordset_->FieldCount(); });
  return count;
}

void CSealRecordset::AppendBlobData(const std::string& szFieldName,
                                    const platform::Variant& arrBlob) {
  // The same assignment as in SetFieldValue, but with the error captured.
  Capture([&] { MyRecordset_->Fields(szFieldName).Value(arrBlob); });
}

int32_t CSealRecordset::GetBlobData(const std::string& szFieldName, platform::Bytes& arrBlob) {
  // Stays -1 until the last step of the body, so a raise at any point before it gives the failure
  // value.
  int32_t size = -1;
  Capture([&] {
    platform::db::Field field = MyRecordset_->Fields(szFieldName);
    int32_t n = field.ActualSize();
    // An array of indexes 0 to n - 1 does not exist for n = 0.
    if (n <= 0) platform::RaiseStandard(platform::errnum::kSubscriptOutOfRange, "CSealRecordset");
    // Happens before the type check: a text field with an actual size of 4 returns -1 and leaves 4
    // zero bytes in arrBlob. When the size is 0, arrBlob keeps its former content.
    arrBlob.assign(static_cast<size_t>(n), 0);
    const platform::Variant& value = field.Value();
    if (!value.IsBytes())
      platform::RaiseStandard(platform::errnum::kTypeMismatch, "CSealRecordset");
    arrBlob = value.GetBytes();
    size = n;
  });
  return size;
}

bool CSealRecordset::Find(const std::string& szCriteria, int32_t SkipRecords,
                          int32_t SearchDirection, int32_t start) {
  bool found = false;
  bool ok = Capture([&] {
    MyRecordset_->Find(szCriteria, SkipRecords, SearchDirection, start);
    // Both ends are tested because a backward search runs off at the beginning and a forward one
    // at the end.
    found = !MyRecordset_->Bof() && !MyRecordset_->Eof();
  });
  // `ok` separates a search that failed from one that found nothing, so that a platform error
  // already recorded is not overwritten by "Can't Find it".
  if (ok && !found) {
    ErrorNum_ = kCantFind;
    ErrorMsg_ = kCantFindText;
  }
  return found;
}

void CSealRecordset::CClose() {
  Capture([&] {
    // A recordset that is already closed is left alone, so CClose can be called repeatedly and the
    // destructor can follow it.
    if (MyRecordset_->State() == db::state::kOpen) MyRecordset_->Close();
  });
}

void CSealRecordset::COpen(std::string& Source,
                           const std::shared_ptr<CSealConnection>& ActiveConnection,
                           int32_t Cursortype, int32_t LockType, int32_t Options, int16_t iBlob,
                           std::vector<platform::Variant> params) {
  CaptureReported("COpen", [&] {
    // If this close raises, the body ends here: Source is not yet changed and nothing is opened.
    if (MyRecordset_->State() == db::state::kOpen) MyRecordset_->Close();
    // The whole text is converted, quoted literals included: "select 'ab'" becomes "SELECT 'AB'".
    Source = platform::UpperCase(Source);
    for (platform::Variant& value : params) {
      // Numbers, Nulls and other non-text values keep their form. `params` is the function's own
      // copy, so the caller's values do not change.
      if (value.IsText()) value = platform::Variant(platform::UpperCase(value.Text()));
    }
    if (!ActiveConnection) {
      MyRecordset_->Open(Source, nullptr, Cursortype, LockType, Options, std::move(params));
      // Leaves only the captured body. Without a connection there is no mode to read, so the
      // cursor location stays as it was.
      return;
    }
    // A mode outside the branches below, such as "ACCESS", keeps the current cursor location. The
    // choice comes before Open because the cursor is created there.
    const std::string& mode = ActiveConnection->m_DbMode;
    if (mode == "SQLSERVER" || mode == "SQLOLEDB" || mode.empty()) {
      MyRecordset_->CursorLocation(platform::db::rs::kUseClient);
    } else if (mode == "DB2") {
      MyRecordset_->CursorLocation(iBlob != 0 ? platform::db::rs::kUseClient
                                              : platform::db::rs::kUseServer);
    }
    MyRecordset_->Open(Source, ActiveConnection->MyConnection(), Cursortype, LockType, Options,
                       std::move(params));
  });
}

void CSealRecordset::AddNew() {
  Capture([&] { MyRecordset_->AddNew(); });
}

void CSealRecordset::CancelUpdate() {
  Capture([&] { MyRecordset_->CancelUpdate(); });
}

void CSealRecordset::Delete(int32_t iAffectRecords) {
  Capture([&] { MyRecordset_->Delete(iAffectRecords); });
}

void CSealRecordset::Move(int32_t NumRecords, int16_t start) {
  Capture([&] { MyRecordset_->Move(NumRecords, start); });
}

void CSealRecordset::MoveFirst() {
  try {
    MyRecordset_->MoveFirst();
  } catch (...) {
    // Deliberately ignored: callers move to the first row of what may be no result.
  }
}

void CSealRecordset::MoveLast() {
  Capture([&] { MyRecordset_->MoveLast(); });
}

void CSealRecordset::MovePrevious() {
  Capture([&] { MyRecordset_->MovePrevious(); });
}

void CSealRecordset::MoveNext() {
  Capture([&] { MyRecordset_->MoveNext(); });
}

void CSealRecordset::NextRecordset(int32_t& lRecAffeced) {
  Capture([&] { MyRecordset_->NextRecordset(lRecAffeced); });
}

void CSealRecordset::Requery() { MyRecordset_->Requery(-1); }

void CSealRecordset::Save(const std::string& filename, int16_t PersistFormat) {
  Capture([&] {
    // The file to replace is found as every file lookup finds one, ignoring letter case.
    if (std::optional<std::filesystem::path> existing = platform::ResolveFile(filename)) {
      // Inside the capture, so a file that cannot be removed ends the call with its error recorded
      // and nothing saved. Once it is removed, a failing Save does not bring the old content back.
      std::filesystem::remove(*existing);
    }
    // Resolved anew with ResolvePath, which yields a target even when no such file exists;
    // ResolveFile yields nothing then.
    MyRecordset_->Save(platform::ResolvePath(filename), PersistFormat);
  });
}

void CSealRecordset::Edit() {}

void CSealRecordset::Update() {
  // Reported as well as captured, unlike AddNew, CancelUpdate and Delete, whose failures show only
  // in ErrorNum and ErrorMsg.
  CaptureReported("Update", [&] { MyRecordset_->Update(); });
}

void CSealRecordset::Report(const char* operation, const platform::ErrorInfo& e) {
  // A recordset over a connection that did not open fails for that reason alone, and the
  // connection's failure was reported when it happened.
  namespace dberr = platform::db::dberr;
  if (e.number == dberr::kObjectClosed || e.number == dberr::kNoConnection) return;
  // The log entry is named after the member, for example "CSealRecordset.Update".
  failure_log::Report(std::string("CSealRecordset.") + operation, e);
}

void CSealRecordset::QrySort(const std::string& szSort) { MyRecordset_->Sort(szSort); }

}  // namespace pindrel
