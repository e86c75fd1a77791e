// The recordset object: the rows of one result, held on the client side, with a current
// position, filter, sort, pages, and writes back to the result's single base table.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/criteria.h"
#include "platform/db/enums.h"
#include "platform/db/field.h"
#include "platform/db/row_writer.h"
#include "platform/db/session.h"

namespace pindrel::platform::db {

class Recordset {
 public:
  Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Cursor location (2 server, 3 client; 2 on a new object). Rows are always held on the
  // client; the value decides the cursor type reported. Writing raises while open.
  int32_t CursorLocation() const { return cursor_location_; }
  void CursorLocation(int32_t location);
  // Cursor type (0..3) and lock type (1 read-only, 2..4 updatable; 4 updates at once like 3).
  // With a client-side location an open recordset reports the static type 3.
  int32_t CursorType() const { return cursor_type_; }
  void CursorType(int32_t type);
  int32_t LockType() const { return lock_type_; }
  void LockType(int32_t type);
  const std::string& Source() const { return source_; }
  void Source(std::string source);
  // The connection that Open, Requery and Update use when Open is given none.
  void ActiveConnection(std::shared_ptr<Connection> connection);

  // Runs `source` with `params` bound to its ? placeholders over `connection` (the active
  // one when null) and keeps its first result; later results wait for NextRecordset.
  // `options` 2 or 512 take `source` as a table name; 4 (stored procedure) is refused; any
  // other value runs it as text. A first result without columns leaves the recordset
  // closed. Raises dberr::kObjectOpen when open, dberr::kNoConnection without an open
  // connection, or the backend's error.
  void Open(const std::string& source, std::shared_ptr<Connection> connection, int32_t cursor_type,
            int32_t lock_type, int32_t options, std::vector<Variant> params = {});
  // Takes over the results a command produced (the first one current, the others for
  // NextRecordset) as a read-only recordset over `connection`; Requery runs `source` again.
  void OpenResults(std::vector<ResultSet> results, std::shared_ptr<Connection> connection,
                   std::string source, std::vector<Variant> params);
  // 0 closed, 1 open.
  int32_t State() const { return open_ ? state::kOpen : state::kClosed; }
  // Closes; raises dberr::kNotInThisContext while AddNew or an edit is pending,
  // dberr::kObjectClosed when closed.
  void Close();

  // The fields of the current row, by position (0 = first) or by name ignoring letter case.
  // Raise dberr::kItemNotFound for a position or name the recordset lacks.
  int32_t FieldCount() const;
  Field Fields(size_t index);
  Field Fields(std::string_view name);

  // Writes: AddNew starts a new row at the end; field writes then change it (or, without
  // AddNew, the current row); Update writes the pending row to the base table (INSERT of the
  // assigned columns, or UPDATE located by the primary key); CancelUpdate drops the pending
  // changes. Moving off a pending row updates it first. Lock type 1 refuses every write
  // with dberr::kNotSupported.
  void AddNew();
  void Update();
  void CancelUpdate();
  // Deletes the current row (affect 1), the rows the filter shows (2) or all rows (3).
  void Delete(int32_t affect);

  // Moves. MoveNext at EOF and MovePrevious at BOF raise dberr::kNoCurrentRecord;
  // MoveFirst/MoveLast on an empty recordset leave BOF and EOF both true.
  void Move(int32_t count, int32_t start);
  void MoveFirst();
  void MoveLast();
  void MovePrevious();
  void MoveNext();
  bool Bof() const;
  bool Eof() const;
  // Rows that the filter shows; 0 for an empty result.
  int32_t RecordCount() const;

  // Find: the first row from `start` (0 current, 1 first, 2 last) moved by `skip` rows that
  // meets the single clause `criteria`, searching forward (1) or backward (-1); EOF / BOF
  // when none does.
  void Find(std::string_view criteria, int32_t skip, int32_t direction, int32_t start);
  // Filter: only rows meeting `criteria` are shown; "" shows all. Moves to the first row.
  const std::string& Filter() const { return filter_; }
  void Filter(std::string criteria);
  // Sort: "COL [ASC|DESC], ..."; "" keeps the order of the result. Moves to the first row.
  const std::string& Sort() const { return sort_; }
  void Sort(std::string order);

  // Pages of PageSize rows (10 on a new object); positions are 1-based, or rs::kPosBOF,
  // rs::kPosEOF, rs::kPosUnknown (empty). Writing an out-of-range value raises
  // dberr::kBadArguments.
  int32_t PageSize() const { return page_size_; }
  void PageSize(int32_t size);
  int32_t PageCount() const;
  int32_t AbsolutePage() const;
  void AbsolutePage(int32_t page);
  int32_t AbsolutePosition() const;
  void AbsolutePosition(int32_t position);

  // Runs the source again with the same values; filter and sort stay. `options` is accepted
  // and ignored.
  void Requery(int32_t options);
  // Writes the rows the filter shows to `file` in `format`: 1 is the XML form; any other
  // format raises dberr::kNotSupported. Raises when the file exists.
  void Save(const std::filesystem::path& file, int32_t format);
  // The next result of a multi-statement source as a new recordset (closed when it has no
  // columns), or nullptr when there is none; `records_affected` receives its affected-row
  // count (-1 for a row-returning result). Each call advances one result.
  std::shared_ptr<Recordset> NextRecordset(int32_t& records_affected);

  // Used by Field.
  const ColumnInfo& Column(size_t index) const;
  const Variant& Value(size_t index) const;
  const Variant& OriginalValue(size_t index) const;
  void SetValue(size_t index, Variant value);

 private:
  struct Row {
    std::vector<Variant> values;
    std::vector<Variant> original;
  };
  enum class EditMode { kNone, kEdit, kAdd };

  void RequireOpen() const;
  void RequireClosed(const char* what) const;
  void RequireUpdatable() const;
  void RequireCurrent() const;
  Connection& OpenConnection() const;
  RowWriter& Writer();
  void Adopt(std::vector<ResultSet> results);
  void Load(ResultSet result);
  void Rebuild();
  void FlushPendingEdit();
  void DeleteRow(size_t row);
  void SetPosition(ptrdiff_t pos);
  size_t FindField(std::string_view name) const;

  int32_t cursor_location_ = rs::kUseServer;
  int32_t cursor_type_ = rs::kOpenForwardOnly;
  int32_t lock_type_ = rs::kLockReadOnly;
  std::string source_;
  std::vector<Variant> params_;
  int32_t options_ = option::kUnspecified;
  std::shared_ptr<Connection> connection_;
  std::optional<RowWriter> writer_;

  bool open_ = false;
  std::vector<ColumnInfo> columns_;
  std::vector<Row> rows_;
  std::vector<bool> deleted_;
  std::vector<size_t> view_;  // the rows shown, after filter and sort: indexes into rows_
  std::deque<ResultSet> pending_results_;
  ptrdiff_t pos_ = -1;            // index into view_; -1 BOF, view_.size() EOF
  bool current_deleted_ = false;  // the current row was deleted; pos_ is the row after it

  EditMode edit_mode_ = EditMode::kNone;
  std::vector<bool> assigned_;
  ptrdiff_t pos_before_add_ = -1;

  std::string filter_;
  std::string sort_;
  int32_t page_size_ = 10;
};

}  // namespace pindrel::platform::db
