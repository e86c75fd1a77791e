/*
 * Ties an ODBC handle to one owner object that allocates it, passes it on by move and frees it
 * once. A connection must be disconnected before it is freed, which is left to the owner:
 * OdbcConnection does so in its destructor, before its handle member is destroyed.
 */
#include "platform/db/odbc/odbc_handle.h"

#include <utility>

#include "platform/db/odbc/diagnostics.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent, int32_t number) : type_(type) {
  const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
  if (SQL_SUCCEEDED(rc)) return;
  handle_ = SQL_NULL_HANDLE;
  // An environment has no parent whose diagnostics could be read, so the text is fixed.
  if (parent == SQL_NULL_HANDLE)
    Raise(number, kErrorSource, "[HY001] cannot allocate an ODBC environment");
  RaiseDiagnostics(type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent, number,
                   "SQLAllocHandle");
}

OdbcHandle::~OdbcHandle() { Free(); }

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  if (this != &other) {
    // The handle held so far is freed first, since overwriting it would leak it.
    Free();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void OdbcHandle::Free() noexcept {
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

}  // namespace pindrel::platform::db::odbc
