/*
 * Holds one query result in memory and lets a caller walk, filter, sort, page and edit it. Open
 * and OpenResults pass their results through Adopt to Load, which fills rows_; Rebuild then
 * derives view_, the list of row indexes shown, and pos_ points into view_, not into rows_. Edits
 * change the row in memory and wait there until Update sends them through the RowWriter; moves,
 * Filter, Sort and Requery flush a pending edit first. Deleted rows are only flagged in rows_, so
 * that the indexes in view_ stay valid.
 */
#include "platform/db/recordset.h"

#include <algorithm>
#include <cmath>

#include "platform/convert.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"
#include "platform/db/recordset_xml.h"
#include "platform/db/sort_order.h"

namespace pindrel::platform::db {

namespace {

bool IsText(DataType t) {
  return t == DataType::kChar || t == DataType::kWChar || t == DataType::kVarChar ||
         t == DataType::kLongVarChar || t == DataType::kVarWChar || t == DataType::kLongVarWChar;
}

bool IsBinary(DataType t) {
  return t == DataType::kBinary || t == DataType::kVarBinary || t == DataType::kLongVarBinary;
}

[[noreturn]] void RaiseValue(const ColumnInfo& column, const std::string& why) {
  RaiseDb(dberr::kMultipleStep,
          "The field " + column.name + " does not take the value given: " + why);
}

// Text is accepted when it reads as a number; anything else, bytes included, ends in an error that
// names the column.
double NumberFor(const ColumnInfo& column, const Variant& value) {
  if (value.IsNumber()) return value.ToDouble();
  if (value.IsText() && IsNumeric(value.Text())) return StrictNumber(value.Text());
  RaiseValue(column, "a number is needed");
}

// The value as the column stores it, checked against its type and declared size.
Variant Coerce(const ColumnInfo& column, Variant value) {
  // Null and empty values pass for every column type before any type check; whether the column
  // allows null is not tested here.
  if (value.IsNull() || value.IsEmpty()) return Variant::Null();
  DataType t = column.type;
  if (IsText(t)) {
    if (value.IsBytes()) RaiseValue(column, "binary data for a text column");
    std::string text = value.ToText();
    // The limit counts characters, not bytes, and a defined_size of 0 or less means no limit.
    if (column.defined_size > 0 && CharCount(text) > static_cast<size_t>(column.defined_size)) {
      RaiseValue(column,
                 "the text is longer than " + std::to_string(column.defined_size) + " characters");
    }
    return Variant(std::move(text));
  }
  if (IsBinary(t)) {
    if (!value.IsBytes()) RaiseValue(column, "a byte array is needed");
    return value;
  }
  switch (t) {
    case DataType::kBigInt:
      // A whole number as it is: the rounding below goes through a double, which holds
      // integers exactly only up to 2^53.
      if (std::optional<int64_t> whole = value.ExactInteger()) return Variant(*whole);
      [[fallthrough]];
    case DataType::kSmallInt:
    case DataType::kTinyInt:
    case DataType::kInteger: {
      double d = NumberFor(column, value);
      double rounded = std::nearbyint(d);  // the current rounding mode: halves to even
      // The range is tested after rounding: for a kSmallInt column 32767.4 becomes 32767 and fits,
      // while 32767.5 becomes 32768 and is refused. The kBigInt bound lies just below 2^63 (about
      // 9.223e18), so the cast to int64_t cannot overflow. A NaN fails every one of these
      // comparisons and is refused too.
      bool fits = t == DataType::kBigInt    ? std::fabs(rounded) < 9.2e18
                  : t == DataType::kInteger ? rounded >= -2147483648.0 && rounded <= 2147483647.0
                                            : rounded >= -32768.0 && rounded <= 32767.0;
      if (!fits) RaiseValue(column, "the number is out of the column's range");
      if (t == DataType::kBigInt) return Variant(static_cast<int64_t>(rounded));
      if (t == DataType::kInteger) return Variant(static_cast<int32_t>(rounded));
      return Variant(static_cast<int16_t>(rounded));
    }
    case DataType::kBoolean:
      return Variant(NumberFor(column, value) != 0);
    case DataType::kSingle:
    case DataType::kDouble:
      return Variant(NumberFor(column, value));
    case DataType::kCurrency:
    case DataType::kDecimal:
    case DataType::kNumeric:
      // Called only for its check; the double it returns is dropped, because converting a decimal
      // value to double could change its digits.
      NumberFor(column, value);
      return value;  // numeric text stays exact
    default:
      if (value.IsBytes()) RaiseValue(column, "binary data for a non-binary column");
      return value;
  }
}

}  // namespace

void Recordset::RequireOpen() const {
  if (!open_) RaiseDb(dberr::kObjectClosed, "Operation is not allowed when the object is closed");
}

void Recordset::RequireClosed(const char* what) const {
  if (open_) {
    RaiseDb(dberr::kObjectOpen,
            std::string("Operation is not allowed when the object is open (") + what + ")");
  }
}

// The open check comes first, so a closed recordset reports kObjectClosed whatever its lock type
// is.
void Recordset::RequireUpdatable() const {
  RequireOpen();
  if (lock_type_ == rs::kLockReadOnly) {
    RaiseDb(dberr::kNotSupported,
            "The recordset is read-only (lock type 1) and does not support updating");
  }
}

void Recordset::RequireCurrent() const {
  RequireOpen();
  // The flag needs its own test: after a delete pos_ can be a valid index, but it then belongs to
  // the row after the deleted one.
  if (current_deleted_ || pos_ < 0 || pos_ >= static_cast<ptrdiff_t>(view_.size())) {
    RaiseDb(dberr::kNoCurrentRecord,
            "Either BOF or EOF is True, or the current record has been deleted; the operation "
            "requires a current record");
  }
}

Connection& Recordset::OpenConnection() const {
  if (!connection_ || connection_->State() != state::kOpen) {
    RaiseDb(dberr::kNoConnection,
            "Operation is not allowed on an object referencing a closed or invalid connection");
  }
  return *connection_;
}

// Builds the writer on the first write and keeps it for later ones. It is made from one connection
// and one set of columns, so ActiveConnection, Load and Close reset it. The connection is checked
// on every call, even when a writer already exists.
RowWriter& Recordset::Writer() {
  Connection& connection = OpenConnection();
  if (!writer_) writer_.emplace(connection, columns_);
  return *writer_;
}

void Recordset::CursorLocation(int32_t location) {
  RequireClosed("CursorLocation");
  if (location != rs::kUseServer && location != rs::kUseClient) {
    RaiseDb(dberr::kBadArguments, "CursorLocation must be 2 (server) or 3 (client)");
  }
  cursor_location_ = location;
}

void Recordset::CursorType(int32_t type) {
  RequireClosed("CursorType");
  if (type < rs::kOpenForwardOnly || type > rs::kOpenStatic)
    RaiseDb(dberr::kBadArguments, "CursorType must lie in 0 to 3");
  cursor_type_ = type;
}

void Recordset::LockType(int32_t type) {
  RequireClosed("LockType");
  if (type < rs::kLockReadOnly || type > rs::kLockBatchOptimistic)
    RaiseDb(dberr::kBadArguments, "LockType must lie in 1 to 4");
  lock_type_ = type;
}

void Recordset::Source(std::string source) {
  RequireClosed("Source");
  source_ = std::move(source);
}

// Allowed while the recordset is open: the rows stay, and the next write builds a writer for the
// new connection.
void Recordset::ActiveConnection(std::shared_ptr<Connection> connection) {
  connection_ = std::move(connection);
  writer_.reset();
}

void Recordset::Open(const std::string& source, std::shared_ptr<Connection> connection,
                     int32_t cursor_type, int32_t lock_type, int32_t options,
                     std::vector<Variant> params) {
  RequireClosed("Open");
  // A null connection keeps the one set earlier, which is how Requery runs again on the same
  // connection.
  if (connection) ActiveConnection(std::move(connection));
  CursorType(cursor_type);
  LockType(lock_type);
  Connection& conn = OpenConnection();
  std::string sql = source;
  if (options == cmd::kStoredProc) {
    RaiseDb(dberr::kNotSupported,
            "Stored procedures cannot be opened as a recordset; run them as a text command");
  }
  if (options == cmd::kTable || options == cmd::kTableDirect) {
    sql = "SELECT * FROM " + Identifier(Trim(source), conn.GetDialect());
  }
  // Runs before source_, params_ and options_ are replaced: if the query raises, these three keep
  // their old values and the recordset stays closed.
  std::vector<ResultSet> results = conn.Execute(sql, params);
  // Keeps the text as given, not the SELECT built from a table name. Requery hands it back to Open
  // together with options_, and Open builds the SELECT from it again.
  source_ = source;
  params_ = std::move(params);
  options_ = options;
  if (cursor_location_ == rs::kUseClient) cursor_type_ = rs::kOpenStatic;
  Adopt(std::move(results));
}

void Recordset::OpenResults(std::vector<ResultSet> results, std::shared_ptr<Connection> connection,
                            std::string source, std::vector<Variant> params) {
  RequireClosed("OpenResults");
  // Unlike in Open, a null connection here replaces the current one.
  ActiveConnection(std::move(connection));
  lock_type_ = rs::kLockReadOnly;
  source_ = std::move(source);
  params_ = std::move(params);
  options_ = option::kUnspecified;
  Adopt(std::move(results));
}

void Recordset::Adopt(std::vector<ResultSet> results) {
  // The stand-by result keeps begin() + 1 and front() valid for an empty list; having no columns,
  // it makes Load leave the recordset closed.
  if (results.empty()) results.emplace_back();
  pending_results_.assign(std::make_move_iterator(results.begin() + 1),
                          std::make_move_iterator(results.end()));
  Load(std::move(results.front()));
}

void Recordset::Load(ResultSet result) {
  writer_.reset();
  open_ = !result.columns.empty();
  columns_ = std::move(result.columns);
  rows_.clear();
  rows_.reserve(result.rows.size());
  for (auto& values : result.rows) {
    Row row{std::move(values), {}};
    // The second copy holds the row as last read or written. CancelUpdate restores from it, and
    // Update and DeleteRow pass it to the writer to identify the row.
    row.original = row.values;
    rows_.push_back(std::move(row));
  }
  deleted_.assign(rows_.size(), false);
  edit_mode_ = EditMode::kNone;
  // Without columns there is nothing for a kept filter or sort to refer to, so view_ is not built.
  if (!open_) return;
  Rebuild();
}

// Recomputes view_ from rows_ and moves to the first row shown. Filter and sort texts are parsed
// anew each time because columns_ may have changed since they were set. With the values 3, 1, 2 in
// rows_, the filter "above 1" gives view_ {0, 2}, and an ascending sort turns it into {2, 0}.
void Recordset::Rebuild() {
  std::optional<Criteria> criteria;
  if (!filter_.empty()) criteria = Criteria::Parse(filter_, columns_);
  std::optional<SortOrder> order;
  if (!sort_.empty()) order = SortOrder::Parse(sort_, columns_);
  view_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (deleted_[i]) continue;
    if (criteria && !criteria->Matches(rows_[i].values)) continue;
    view_.push_back(i);
  }
  if (order) {
    // A stable sort keeps rows with equal keys in the order of the result.
    std::stable_sort(view_.begin(), view_.end(), [&](size_t a, size_t b) {
      return order->Before(rows_[a].values, rows_[b].values);
    });
  }
  current_deleted_ = false;
  pos_ = view_.empty() ? -1 : 0;
}

void Recordset::Close() {
  RequireOpen();
  if (edit_mode_ != EditMode::kNone) {
    RaiseDb(dberr::kNotInThisContext,
            "The recordset cannot be closed while a new or changed row is pending; call "
            "Update or CancelUpdate first");
  }
  // Only the rows and what belongs to them are dropped. filter_, sort_, source_, params_ and
  // options_ survive, and Requery depends on that.
  open_ = false;
  writer_.reset();
  columns_.clear();
  rows_.clear();
  deleted_.clear();
  view_.clear();
  pending_results_.clear();
  pos_ = -1;
  current_deleted_ = false;
}

int32_t Recordset::FieldCount() const {
  RequireOpen();
  return static_cast<int32_t>(columns_.size());
}

size_t Recordset::FindField(std::string_view name) const {
  RequireOpen();
  for (size_t i = 0; i < columns_.size(); ++i) {
    // With duplicate column names the first one is found; the others can be reached only by
    // position.
    if (EqualsNoCase(columns_[i].name, name)) return i;
  }
  RaiseDb(dberr::kItemNotFound,
          "Item cannot be found in the collection corresponding to the "
          "requested name or ordinal: " +
              std::string(name));
}

Field Recordset::Fields(size_t index) {
  Column(index);
  return Field(*this, index);
}

Field Recordset::Fields(std::string_view name) { return Field(*this, FindField(name)); }

const ColumnInfo& Recordset::Column(size_t index) const {
  RequireOpen();
  if (index >= columns_.size()) {
    RaiseDb(dberr::kItemNotFound,
            "Item cannot be found in the collection corresponding to the "
            "requested name or ordinal: " +
                std::to_string(index));
  }
  return columns_[index];
}

const Variant& Recordset::Value(size_t index) const {
  // Called for its checks: a bad index is reported as kItemNotFound even when there is no current
  // row.
  Column(index);
  RequireCurrent();
  return rows_[view_[static_cast<size_t>(pos_)]].values[index];
}

const Variant& Recordset::OriginalValue(size_t index) const {
  Column(index);
  RequireCurrent();
  return rows_[view_[static_cast<size_t>(pos_)]].original[index];
}

void Recordset::SetValue(size_t index, Variant value) {
  const ColumnInfo& column = Column(index);
  RequireUpdatable();
  RequireCurrent();
  if (column.base_table.empty()) {
    RaiseDb(dberr::kNotSupported,
            "The field " + column.name + " is not a table column and cannot be written");
  }
  // Converted before any state changes, so a refused value leaves the row and the edit mode as
  // they were.
  Variant stored = Coerce(column, std::move(value));
  // The first write to an existing row starts the edit with a clean set of marks. After AddNew the
  // mode is already kAdd, so the marks made since then are kept.
  if (edit_mode_ == EditMode::kNone) {
    edit_mode_ = EditMode::kEdit;
    assigned_.assign(columns_.size(), false);
  }
  rows_[view_[static_cast<size_t>(pos_)]].values[index] = std::move(stored);
  assigned_[index] = true;
}

void Recordset::AddNew() {
  RequireUpdatable();
  // Must run before the position is saved and the row appended: Update finds its row through pos_,
  // which is about to move to the new one.
  FlushPendingEdit();
  pos_before_add_ = pos_;
  Row row{std::vector<Variant>(columns_.size()), std::vector<Variant>(columns_.size())};
  rows_.push_back(std::move(row));
  deleted_.push_back(false);
  // The new row goes last in view_ whatever the filter and sort say, until the next Rebuild.
  // CancelUpdate relies on this when it pops the last entries. With three rows and pos_ 1, AddNew
  // moves to 3, and cancelling returns to 1.
  view_.push_back(rows_.size() - 1);
  pos_ = static_cast<ptrdiff_t>(view_.size()) - 1;
  current_deleted_ = false;
  edit_mode_ = EditMode::kAdd;
  assigned_.assign(columns_.size(), false);
}

void Recordset::Update() {
  RequireUpdatable();
  if (edit_mode_ == EditMode::kNone) return;
  // While an edit is pending pos_ stays on its row, because the methods that move it flush or
  // cancel first.
  Row& row = rows_[view_[static_cast<size_t>(pos_)]];
  if (edit_mode_ == EditMode::kAdd) {
    Writer().Insert(row.values, assigned_);
  } else {
    Writer().Update(row.original, row.values, assigned_);
  }
  // Reached only when the write succeeded. If the writer raises, the edit stays pending with its
  // values, and the caller can call Update again or CancelUpdate.
  row.original = row.values;
  edit_mode_ = EditMode::kNone;
}

void Recordset::CancelUpdate() {
  RequireOpen();
  if (edit_mode_ == EditMode::kAdd) {
    view_.pop_back();
    rows_.pop_back();
    deleted_.pop_back();
    pos_ = pos_before_add_;
  } else if (edit_mode_ == EditMode::kEdit) {
    Row& row = rows_[view_[static_cast<size_t>(pos_)]];
    row.values = row.original;
  }
  edit_mode_ = EditMode::kNone;
}

// Finds the database row by its original values, since an edit may have changed the ones in
// values. The flag is set only after the writer returns, and view_ is left for the caller to
// adjust.
void Recordset::DeleteRow(size_t row) {
  Writer().Delete(rows_[row].original);
  deleted_[row] = true;
}

void Recordset::Delete(int32_t affect) {
  RequireUpdatable();
  if (affect == rs::kAffectCurrent) {
    RequireCurrent();
    if (edit_mode_ == EditMode::kAdd) return CancelUpdate();  // the new row was never written
    // Drops unsaved field changes instead of writing them to a row that is about to go.
    CancelUpdate();
    DeleteRow(view_[static_cast<size_t>(pos_)]);
    // pos_ stays put and so comes to mean the row after the deleted one. With view_ {4, 7, 9} and
    // pos_ 1, the result is {4, 9} with pos_ still 1, now on row 9; current_deleted_ keeps that
    // row from being taken as current.
    view_.erase(view_.begin() + pos_);
    current_deleted_ = true;
    return;
  }
  if (affect != rs::kAffectGroup && affect != rs::kAffectAll) {
    RaiseDb(dberr::kBadArguments, "Delete takes 1 (current), 2 (filtered rows) or 3 (all rows)");
  }
  CancelUpdate();
  // Takes the rows the filter hides as well, while the group case follows view_. DeleteRow only
  // sets flags, so both loops can run over unchanged indexes; Rebuild removes the rows from view_
  // afterwards.
  if (affect == rs::kAffectAll) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!deleted_[i]) DeleteRow(i);
    }
  } else {
    for (size_t i : view_) DeleteRow(i);
  }
  Rebuild();
}

void Recordset::FlushPendingEdit() {
  // An error from Update passes through to the caller, which therefore does not move off the row.
  if (edit_mode_ != EditMode::kNone) Update();
}

// Clamps to -1 (BOF) through size (EOF): with three rows, -5 becomes -1 and 7 becomes 3. An empty
// view always gets -1. It does not write a pending edit, so callers flush before they call it.
void Recordset::SetPosition(ptrdiff_t pos) {
  ptrdiff_t size = static_cast<ptrdiff_t>(view_.size());
  pos_ = pos < 0 ? -1 : (pos >= size ? size : pos);
  if (size == 0) pos_ = -1;
  current_deleted_ = false;
}

void Recordset::Move(int32_t count, int32_t start) {
  RequireOpen();
  FlushPendingEdit();
  ptrdiff_t base;
  if (start == rs::kBookmarkFirst) {
    base = 0;
  } else if (start == rs::kBookmarkLast) {
    base = static_cast<ptrdiff_t>(view_.size()) - 1;
  } else if (start == rs::kBookmarkCurrent) {
    // A relative move needs a real row to count from, so it raises at BOF, at EOF and after a
    // delete.
    RequireCurrent();
    base = pos_;
  } else {
    RaiseDb(dberr::kBadArguments, "Move takes the start 0 (current), 1 (first) or 2 (last)");
  }
  if (view_.empty()) {
    // On an empty view this call always raises; a move by 0 from the first or last row does
    // nothing instead.
    if (count != 0) RequireCurrent();
    return;
  }
  SetPosition(base + count);
}

void Recordset::MoveFirst() {
  RequireOpen();
  FlushPendingEdit();
  SetPosition(0);
}

void Recordset::MoveLast() {
  RequireOpen();
  FlushPendingEdit();
  SetPosition(static_cast<ptrdiff_t>(view_.size()) - 1);
}

void Recordset::MoveNext() {
  RequireOpen();
  // Called at EOF only for the error it raises there.
  if (Eof()) RequireCurrent();
  FlushPendingEdit();
  // After a delete pos_ is already on the following row, so adding 1 would skip it. MovePrevious
  // needs no such case: pos_ - 1 is the row before the deleted one.
  SetPosition(current_deleted_ ? pos_ : pos_ + 1);
}

void Recordset::MovePrevious() {
  RequireOpen();
  if (Bof()) RequireCurrent();
  FlushPendingEdit();
  SetPosition(pos_ - 1);
}

bool Recordset::Bof() const {
  RequireOpen();
  return view_.empty() || pos_ < 0;
}

bool Recordset::Eof() const {
  RequireOpen();
  return view_.empty() || pos_ >= static_cast<ptrdiff_t>(view_.size());
}

int32_t Recordset::RecordCount() const {
  RequireOpen();
  return static_cast<int32_t>(view_.size());
}

void Recordset::Find(std::string_view criteria_text, int32_t skip, int32_t direction,
                     int32_t start) {
  RequireOpen();
  // Text and direction are checked before the flush, so a bad call neither writes the pending edit
  // nor moves.
  Criteria criteria = Criteria::Parse(criteria_text, columns_);
  if (!criteria.IsSingleClause()) {
    RaiseDb(dberr::kBadArguments, "Find takes one clause; use Filter for AND / OR");
  }
  if (direction != rs::kSearchForward && direction != rs::kSearchBackward) {
    RaiseDb(dberr::kBadArguments, "Find searches forward (1) or backward (-1)");
  }
  if (view_.empty()) return;
  FlushPendingEdit();
  ptrdiff_t size = static_cast<ptrdiff_t>(view_.size());
  // Any start other than first or last counts as the current position. After a delete a backward
  // search begins at pos_ - 1, because pos_ is the row behind the gap.
  ptrdiff_t base = start == rs::kBookmarkFirst ? 0
                   : start == rs::kBookmarkLast
                       ? size - 1
                       : (current_deleted_ && direction < 0 ? pos_ - 1 : pos_);
  // The starting row is itself tested, so a skip of 0 can find the current row again. From
  // position 1 a skip of 1 starts at 2 going forward and at 0 going backward.
  ptrdiff_t from = base + (direction > 0 ? skip : -skip);
  if (direction > 0) {
    // The limits let a search begin outside the rows: forward from BOF starts at the first row,
    // and backward from EOF starts at the last.
    for (ptrdiff_t i = std::max<ptrdiff_t>(from, 0); i < size; ++i) {
      if (criteria.Matches(rows_[view_[static_cast<size_t>(i)]].values)) return SetPosition(i);
    }
    SetPosition(size);
  } else {
    for (ptrdiff_t i = std::min(from, size - 1); i >= 0; --i) {
      if (criteria.Matches(rows_[view_[static_cast<size_t>(i)]].values)) return SetPosition(i);
    }
    SetPosition(-1);
  }
}

void Recordset::Filter(std::string criteria) {
  RequireOpen();
  FlushPendingEdit();
  if (!criteria.empty()) Criteria::Parse(criteria, columns_);  // refuse a bad text up front
  filter_ = std::move(criteria);
  Rebuild();
}

void Recordset::Sort(std::string order) {
  RequireOpen();
  FlushPendingEdit();
  // As in Filter, parsed only to raise on a bad text while the old order is still in place.
  if (!order.empty()) SortOrder::Parse(order, columns_);
  sort_ = std::move(order);
  Rebuild();
}

void Recordset::PageSize(int32_t size) {
  // PageCount and AbsolutePage divide by this value, so 0 must never be stored.
  if (size < 1) RaiseDb(dberr::kBadArguments, "PageSize must be at least 1");
  page_size_ = size;
}

int32_t Recordset::PageCount() const {
  RequireOpen();
  // Rounds up: 21 rows at 10 a page give 30 / 10 = 3 pages, and no rows give 9 / 10 = 0.
  return static_cast<int32_t>((view_.size() + static_cast<size_t>(page_size_) - 1) /
                              static_cast<size_t>(page_size_));
}

int32_t Recordset::AbsolutePosition() const {
  RequireOpen();
  // Tested first because Bof and Eof are both true for an empty view.
  if (view_.empty()) return rs::kPosUnknown;
  if (Bof()) return rs::kPosBOF;
  if (Eof()) return rs::kPosEOF;
  return static_cast<int32_t>(pos_) + 1;
}

void Recordset::AbsolutePosition(int32_t position) {
  RequireOpen();
  if (position < 1 || position > RecordCount()) {
    RaiseDb(dberr::kBadArguments, "AbsolutePosition " + std::to_string(position) +
                                      " lies outside 1 to " + std::to_string(RecordCount()));
  }
  FlushPendingEdit();
  SetPosition(position - 1);
}

int32_t Recordset::AbsolutePage() const {
  int32_t position = AbsolutePosition();
  // Real positions start at 1, so a negative one is a marker and is passed on as it is.
  if (position < 0) return position;
  // At 10 rows a page, position 10 gives 9 / 10 + 1 = 1 and position 11 gives 10 / 10 + 1 = 2.
  return (position - 1) / page_size_ + 1;
}

void Recordset::AbsolutePage(int32_t page) {
  RequireOpen();
  if (page < 1 || page > PageCount()) {
    RaiseDb(dberr::kBadArguments, "AbsolutePage " + std::to_string(page) + " lies outside 1 to " +
                                      std::to_string(PageCount()));
  }
  FlushPendingEdit();
  // Page 3 at 10 rows a page starts at index 20, the 21st row.
  SetPosition(static_cast<ptrdiff_t>(page - 1) * page_size_);
}

void Recordset::Requery(int32_t /*options*/) {
  RequireOpen();
  FlushPendingEdit();
  std::string source = source_;
  std::vector<Variant> params = params_;
  int32_t cursor_type = cursor_type_;
  // Close refuses a pending edit, hence the flush above. It also discards results still waiting
  // for NextRecordset; the new run supplies its own.
  Close();
  Open(source, nullptr, cursor_type, lock_type_, options_, std::move(params));
}

void Recordset::Save(const std::filesystem::path& file, int32_t format) {
  RequireOpen();
  if (format != rs::kPersistXML) {
    RaiseDb(dberr::kNotSupported,
            "Save format " + std::to_string(format) + " is not supported; only 1 (XML) is");
  }
  std::vector<const std::vector<Variant>*> rows;
  // Takes pointers to the rows in view_ order, without copying them. Nothing is flushed here, so
  // field changes still pending appear in the output.
  for (size_t i : view_) rows.push_back(&rows_[i].values);
  WriteRecordsetXml(file, columns_, rows);
}

std::shared_ptr<Recordset> Recordset::NextRecordset(int32_t& records_affected) {
  // A closed recordset may still have results waiting, for example when the first statement was an
  // INSERT and a SELECT follows. It raises only when none are left.
  if (!open_ && pending_results_.empty()) RequireOpen();
  records_affected = -1;
  if (pending_results_.empty()) return nullptr;
  ResultSet next = std::move(pending_results_.front());
  pending_results_.pop_front();
  if (next.columns.empty()) records_affected = static_cast<int32_t>(next.rows_affected);
  auto recordset = std::make_shared<Recordset>();
  recordset->cursor_location_ = cursor_location_;
  recordset->cursor_type_ = cursor_type_;
  recordset->lock_type_ = lock_type_;
  recordset->source_ = source_;
  // The new recordset gets no filter, sort or waiting results. The rest of the queue stays here,
  // so the caller has to ask this object again for the result after next.
  recordset->connection_ = connection_;
  recordset->Load(std::move(next));
  return recordset;
}

}  // namespace pindrel::platform::db
