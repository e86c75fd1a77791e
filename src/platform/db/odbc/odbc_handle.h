// Owner of one ODBC handle: environment, connection or statement.
#pragma once

#include <sql.h>

#include <cstdint>

namespace pindrel::platform::db::odbc {

class OdbcHandle {
 public:
  OdbcHandle() = default;
  // Allocates a handle of `type` under `parent` (SQL_NULL_HANDLE for an environment).
  // A failure raises `number` with the parent's diagnostics.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent, int32_t number);
  ~OdbcHandle();

  OdbcHandle(OdbcHandle&& other) noexcept;
  OdbcHandle& operator=(OdbcHandle&& other) noexcept;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  SQLHANDLE Get() const noexcept { return handle_; }
  SQLSMALLINT Type() const noexcept { return type_; }

 private:
  void Free() noexcept;

  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

}  // namespace pindrel::platform::db::odbc
