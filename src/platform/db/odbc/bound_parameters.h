// Values bound to the parameters of a prepared statement for one execution.
#pragma once

#include <sql.h>

#include <string>
#include <vector>

#include "platform/db/session.h"
#include "platform/variant.h"

namespace pindrel::platform::db::odbc {

class BoundParameters {
 public:
  // Binds `params` to the markers of `statement` in order. Text binds as UTF-16
  // (SQL_WVARCHAR), bytes as SQL_LONGVARBINARY, numbers by kind and Null/Empty as a NULL
  // varchar. On PostgreSQL numbers bind as varchar too: psqlODBC then sends them as untyped
  // literals the server converts to the compared column's type (an integer-typed value
  // compared with a varchar column fails when server-side prepare is off).
  // `params` must outlive this object; raises dberr::kStatement.
  BoundParameters(SQLHSTMT statement, const std::vector<Variant>& params, Dialect dialect);
  BoundParameters(const BoundParameters&) = delete;
  BoundParameters& operator=(const BoundParameters&) = delete;

 private:
  // Storage the driver reads at SQLExecute; its address must not change after binding.
  struct Slot {
    SQLLEN indicator = 0;
    union {
      unsigned char bit;
      int16_t int16;
      int32_t int32;
      int64_t int64;
      double real;
    } number = {};
    std::u16string text;
  };

  void Bind(SQLHSTMT statement, SQLUSMALLINT index, const Variant& value, Slot& slot,
            Dialect dialect);

  std::vector<Slot> slots_;
};

}  // namespace pindrel::platform::db::odbc
