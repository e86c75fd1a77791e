// The command object: a statement with typed parameters, run over a connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/enums.h"
#include "platform/db/parameters.h"
#include "platform/db/recordset.h"

namespace pindrel::platform::db {

class Command {
 public:
  void ActiveConnection(std::shared_ptr<Connection> connection) {
    connection_ = std::move(connection);
  }
  const std::shared_ptr<Connection>& ActiveConnection() const { return connection_; }
  const std::string& CommandText() const { return text_; }
  void CommandText(std::string text) { text_ = std::move(text); }
  // 1 text, 2 table name, 4 stored procedure (refused at Execute: run CALL / EXEC as text),
  // 8 unknown (taken as text); 8 on a new object.
  int32_t CommandType() const { return type_; }
  void CommandType(int32_t type);
  // Every statement is prepared once per session and kept, so this is reported only.
  bool Prepared() const { return prepared_; }
  void Prepared(bool prepared) { prepared_ = prepared; }
  // Seconds; kept and reported (30 on a new object).
  int32_t CommandTimeout() const { return timeout_; }
  void CommandTimeout(int32_t seconds);

  // A new parameter (not yet appended). Raises dberr::kBadArguments as Parameter does.
  std::shared_ptr<Parameter> CreateParameter(std::string name, int32_t type, int32_t direction,
                                             int32_t size, Variant value) const;
  Parameters& GetParameters() { return parameters_; }

  // Runs the command. The input and input/output parameters are bound to the ? placeholders
  // in list order, each converted to its type; `values`, when not empty, replaces their
  // values in that order. Output, input/output and return-value parameters then take the
  // values of the first row of the first row-returning result: the column of the same name
  // (ignoring letter case and a leading '@'), else the column at the parameter's place among
  // the output parameters. `records_affected` receives the rows changed (-1 when none were
  // counted). Returns the result as a read-only recordset (closed when there are no rows to
  // return, or with option 128; -1, unspecified, is no option). Raises dberr::kNoConnection
  // without an open connection.
  std::shared_ptr<Recordset> Execute(int32_t& records_affected, const std::vector<Variant>& values,
                                     int32_t options);

 private:
  void ReadOutputs(const std::vector<ResultSet>& results);

  std::shared_ptr<Connection> connection_;
  std::string text_;
  int32_t type_ = cmd::kUnknown;
  bool prepared_ = false;
  int32_t timeout_ = 30;
  Parameters parameters_;
};

}  // namespace pindrel::platform::db
