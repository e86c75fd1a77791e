// The recordset wrapper every query goes through: runs an upper-cased SQL text with bound
// values over a CSealConnection, chooses the cursor location from the connection's mode,
// gives fields as trimmed text, reads and writes BLOB fields, adds and updates rows.
// Members marked "capture" record their outcome in ErrorNum / ErrorMsg and return their
// failure value instead of raising; the others let the platform's error reach the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/CSealConnection.h"
#include "platform/db/recordset.h"
#include "platform/error.h"
#include "platform/variant.h"

namespace pindrel {

// The most rows a caller walks through a recordset: its loops count them in 16 bits.
inline constexpr int32_t kMaxWalkedRows = 32768;
// Raises overflow (6) with `source` when `count` rows are more than kMaxWalkedRows.
void CheckWalkedRows(int32_t count, const char* source);

class CSealRecordset {
 public:
  // Takes a debug id (overflow 6 when exhausted) and a new, closed recordset.
  CSealRecordset();
  CSealRecordset(const CSealRecordset&) = delete;
  CSealRecordset& operator=(const CSealRecordset&) = delete;
  // CClose, then the recordset is released.
  ~CSealRecordset();

  int32_t ErrorNum() const { return ErrorNum_; }
  const std::string& ErrorMsg() const { return ErrorMsg_; }
  // Replaces the wrapped recordset (the previous one is released, not closed).
  void AttachRecordset(std::shared_ptr<platform::db::Recordset> recordset);

  // Platform properties (raise).
  int32_t AbsPage() const;
  void AbsPage(int32_t lPage);
  int32_t TotalPage() const;
  int32_t Pagesize() const;
  void Pagesize(int32_t lPageSize);
  bool IsBof() const;
  bool IsEof() const;
  int32_t RecordCount() const;
  std::string QrySource() const;
  void QrySource(const std::string& szSource);
  std::string QryFilter() const;
  void QryFilter(const std::string& szFilter);
  int32_t AbsPosition() const;
  void AbsPosition(int32_t lPos);
  int32_t Cursortype() const;
  void Cursortype(int32_t lCursorType);
  int32_t LockType() const;
  void LockType(int32_t lLockType);
  // Gives the recordset the connection object of `sealconn` (object-not-set 91 for null).
  void ActiveConnection(const std::shared_ptr<CSealConnection>& sealconn);

  // Assigns FdValue to the field of the current row (raise).
  void SetFieldValue(const std::string& szFdname, const platform::Variant& FdValue);
  // The field's value as text, Null as "", surrounding spaces removed. Capture: "".
  std::string GetFieldValue(const std::string& szFdname);
  // As GetFieldValue for the field at `index` (0 = first); raise.
  std::string GetFieldValueByIndex(int32_t index);
  // Capture: "" / 0 / 0.
  std::string GetFieldName(int16_t FieldNum);
  int32_t GetFieldType(int16_t FieldNum);
  int32_t Fieldcount();
  // Assigns the whole byte array to the field in one assignment. Capture.
  void AppendBlobData(const std::string& szFieldName, const platform::Variant& arrBlob);
  // Fills arrBlob with the field's bytes and returns their number. Capture: -1 (a 0-byte,
  // Null or non-binary field fails).
  int32_t GetBlobData(const std::string& szFieldName, platform::Bytes& arrBlob);
  // Runs the platform's find; true with ErrorNum 0 when it stopped on a row, false with
  // ErrorNum 1 and "Can't Find it" when it ran off the end (or there are no rows). Capture.
  bool Find(const std::string& szCriteria, int32_t SkipRecords, int32_t SearchDirection,
            int32_t start);
  // Closes when open. Capture.
  void CClose();
  // Closes a previous result, upper-cases Source (the caller's variable receives it) and the
  // text values among `params`, and runs it with `params` bound to its ? placeholders over
  // ActiveConnection (nullptr: without a connection argument). The cursor location becomes
  // client-side for modes "SQLSERVER", "SQLOLEDB" and "" and for "DB2" with iBlob not 0,
  // server-side for "DB2" with iBlob 0 (modes compared exactly). Capture.
  void COpen(std::string& Source, const std::shared_ptr<CSealConnection>& ActiveConnection,
             int32_t Cursortype, int32_t LockType, int32_t Options, int16_t iBlob,
             std::vector<platform::Variant> params = {});
  // Capture.
  void AddNew();
  void CancelUpdate();
  void Delete(int32_t iAffectRecords);
  void Move(int32_t NumRecords, int16_t start);
  // Failures are ignored: nothing raised, ErrorNum / ErrorMsg untouched.
  void MoveFirst();
  // Capture.
  void MoveLast();
  void MovePrevious();
  void MoveNext();
  // Asks for the next result and releases it at once; the wrapper keeps its recordset.
  // Capture.
  void NextRecordset(int32_t& lRecAffeced);
  // Raise.
  void Requery();
  // Deletes an existing file of that name in any letter case, then saves in PersistFormat
  // (1 = XML). Capture.
  void Save(const std::string& filename, int16_t PersistFormat);
  // Does nothing: assigning a field starts the edit.
  void Edit();
  // Writes the pending row. Capture; on failure the row stays pending.
  void Update();
  int32_t ClassDebugID() const { return ClassDebugID_; }
  // Raise.
  void QrySort(const std::string& szSort);
  std::shared_ptr<platform::db::Recordset> MyRecordset() const { return MyRecordset_; }

 private:
  template <class Body>
  bool Capture(Body&& body) {
    return platform::Capture(ErrorNum_, ErrorMsg_, std::forward<Body>(body));
  }
  // Capture, and a failure of `operation` is reported to the operator (failure_log).
  template <class Body>
  bool CaptureReported(const char* operation, Body&& body) {
    return platform::Capture(ErrorNum_, ErrorMsg_, std::forward<Body>(body),
                             [operation](const platform::ErrorInfo& e) { Report(operation, e); });
  }
  static void Report(const char* operation, const platform::ErrorInfo& e);

  int32_t ClassDebugID_ = 0;
  std::shared_ptr<platform::db::Recordset> MyRecordset_;
  int32_t ErrorNum_ = 0;
  std::string ErrorMsg_;
};

}  // namespace pindrel
