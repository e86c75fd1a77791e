/*
 * Turns a command's text or table name and its parameters into one call on the connection, then
 * wraps the results in a recordset. Execute gathers the input values in list order, runs the
 * statement and lets ReadOutputs fill the output parameters; only then are the results moved into
 * the recordset.
 */
#include "platform/db/command.h"

#include "platform/convert.h"
#include "platform/db/dialect.h"
#include "platform/db/errors.h"

namespace pindrel::platform::db {

void Command::CommandType(int32_t type) {
  if (type != cmd::kText && type != cmd::kTable && type != cmd::kStoredProc &&
      type != cmd::kUnknown && type != option::kUnspecified) {
    RaiseDb(dberr::kBadArguments, "CommandType " + std::to_string(type) + " is unknown");
  }
  type_ = type;
}

void Command::CommandTimeout(int32_t seconds) {
  if (seconds < 0) RaiseDb(dberr::kBadArguments, "CommandTimeout must not be negative");
  timeout_ = seconds;
}

std::shared_ptr<Parameter> Command::CreateParameter(std::string name, int32_t type,
                                                    int32_t direction, int32_t size,
                                                    Variant value) const {
  return std::make_shared<Parameter>(std::move(name), type, direction, size, std::move(value));
}

std::shared_ptr<Recordset> Command::Execute(int32_t& records_affected,
                                            const std::vector<Variant>& values, int32_t options) {
  if (!connection_ || connection_->State() != state::kOpen) {
    RaiseDb(dberr::kNoConnection,
            "Operation is not allowed on an object referencing a closed or invalid connection");
  }
  if (type_ == cmd::kStoredProc) {
    RaiseDb(dberr::kNotSupported,
            "Stored-procedure commands are not supported; run CALL or EXEC as a text command");
  }
  std::string sql = type_ == cmd::kTable
                        ? "SELECT * FROM " + Identifier(Trim(text_), connection_->GetDialect())
                        : text_;
  std::vector<Variant> bound;
  size_t next_value = 0;
  for (size_t i = 0; i < parameters_.Count(); ++i) {
    const Parameter& p = parameters_.Item(i);
    // Skipped parameters use up no entry of `values`: with parameters in, out, in and values {5},
    // the first binds 5 and the third its own value. Surplus entries are ignored.
    if (!p.IsInput()) continue;
    if (next_value < values.size()) {
      // Set on a copy, so that a value passed for this run does not stay in the stored parameter.
      Parameter given = p;
      given.Value(values[next_value++]);
      bound.push_back(given.BoundValue());
    } else {
      bound.push_back(p.BoundValue());
    }
  }
  std::vector<ResultSet> results = connection_->Execute(sql, bound);
  ReadOutputs(results);
  int64_t affected = -1;
  for (const ResultSet& r : results) {
    // Negative counts are left out: -1, 3, 2 give 5, while results without any count leave -1.
    if (r.rows_affected >= 0) affected = (affected < 0 ? 0 : affected) + r.rows_affected;
  }
  records_affected = static_cast<int32_t>(affected);
  auto recordset = std::make_shared<Recordset>();
  // Unspecified is -1, which has every bit set, so without the first test it would pass for the
  // no-records option.
  if (options != option::kUnspecified && (options & option::kExecuteNoRecords)) {
    results = {ResultSet{}};
  }
  recordset->OpenResults(std::move(results), connection_, sql, std::move(bound));
  return recordset;
}

void Command::ReadOutputs(const std::vector<ResultSet>& results) {
  const ResultSet* source = nullptr;
  for (const ResultSet& r : results) {
    if (!r.columns.empty()) {
      source = &r;
      break;
    }
  }
  // When the first result with columns has no rows, the parameters keep their values; later
  // results are not tried.
  if (!source || source->rows.empty()) return;
  size_t place = 0;
  for (size_t i = 0; i < parameters_.Count(); ++i) {
    Parameter& p = parameters_.Item(i);
    if (!p.IsOutput()) continue;
    std::string_view name = p.Name();
    if (!name.empty() && name.front() == '@') name.remove_prefix(1);
    size_t column = source->columns.size();
    for (size_t c = 0; c < source->columns.size(); ++c) {
      // The scan does not stop at a match, so the last of several columns with the same name wins.
      if (EqualsNoCase(source->columns[c].name, name)) column = c;
    }
    if (column == source->columns.size() && place < source->columns.size()) column = place;
    if (column < source->columns.size()) p.Value(source->rows.front()[column]);
    // Counts parameters matched by name too, so a place is the position among all output
    // parameters.
    ++place;
  }
}

}  // namespace pindrel::platform::db
