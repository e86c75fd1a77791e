/*
 * Reads one column of the fetched row into a Variant, choosing the C type to ask for by ValueKind.
 * Fixed-size kinds take one SQLGetData call, while text, decimals and bytes loop over GetChunk
 * until the driver has no more. The readers return an empty optional for SQL NULL, which becomes
 * Variant::Null() at the end. Successive SQLGetData calls on a column continue where the last one
 * stopped, so a value should be read once per row.
 */
#include "platform/db/odbc/column_value.h"

#include <sqlext.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/convert.h"
#include "platform/db/odbc/diagnostics.h"
#include "platform/db/odbc/wide_text.h"

namespace pindrel::platform::db::odbc {
namespace {

// SQLGetData with SQL_SUCCESS_WITH_INFO (01004, data truncated) means another chunk follows.
bool GetChunk(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT c_type, void* buffer,
              SQLLEN capacity, SQLLEN& indicator, bool& more) {
  const SQLRETURN rc = SQLGetData(statement, column, c_type, buffer, capacity, &indicator);
  // The value was already delivered in full: the callers stop and keep what they have gathered.
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, statement, dberr::kStatement, "SQLGetData");
  // SQL_SUCCESS_WITH_INFO can carry other warnings, so the length must also be unknown or reach
  // the capacity. Equality counts as truncated for text: 1024 units fill all 2048 bytes and leave
  // no room for the NUL.
  more = rc == SQL_SUCCESS_WITH_INFO && indicator != SQL_NULL_DATA &&
         (indicator == SQL_NO_TOTAL || indicator >= capacity);
  return true;
}

std::optional<std::u16string> ReadText(SQLHSTMT statement, SQLUSMALLINT column) {
  constexpr SQLLEN kChunkChars = 1024;
  char16_t buffer[kChunkChars];
  std::u16string text;
  // Text of 3000 units arrives as 1023, 1023 and 954: the indicator falls from 6000 to 3954 to
  // 1908 bytes, and only the last is below the 2048 of the buffer.
  for (bool first = true, more = true; more; first = false) {
    SQLLEN indicator = 0;
    if (!GetChunk(statement, column, SQL_C_WCHAR, buffer, sizeof(buffer), indicator, more)) break;
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A full chunk holds one character less than its size: the driver ends it with a NUL.
    const size_t chars = more ? kChunkChars - 1 : static_cast<size_t>(indicator) / sizeof(char16_t);
    // The first indicator is the length of the whole value, so one reservation serves all chunks.
    if (first && indicator > 0 && indicator != SQL_NO_TOTAL) {
      text.reserve(static_cast<size_t>(indicator) / sizeof(char16_t));
    }
    text.append(buffer, chars);
  }
  return text;
}

// A value of 200000 bytes takes two reads: the first fills 65536 and reports 200000, so the second
// asks for the remaining 134464. Binary data has no terminator, so a chunk is used to its last
// byte.
std::optional<Bytes> ReadBytes(SQLHSTMT statement, SQLUSMALLINT column) {
  constexpr SQLLEN kChunkBytes = 64 * 1024;
  Bytes bytes;
  size_t filled = 0;
  SQLLEN chunk = kChunkBytes;
  for (bool more = true; more;) {
    bytes.resize(filled + static_cast<size_t>(chunk));
    SQLLEN indicator = 0;
    if (!GetChunk(statement, column, SQL_C_BINARY, bytes.data() + filled, chunk, indicator, more)) {
      break;
    }
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // On the last chunk the indicator is the number of bytes just written, which may be less than
    // the space offered; the final resize cuts off the rest.
    if (!more) {
      filled += static_cast<size_t>(indicator);
      break;
    }
    filled += static_cast<size_t>(chunk);
    // The indicator tells what remained before this chunk: read the rest in one go.
    chunk = indicator == SQL_NO_TOTAL ? kChunkBytes : indicator - chunk;
  }
  bytes.resize(filled);
  return bytes;
}

template <class T>
std::optional<T> ReadFixed(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT c_type) {
  T value{};
  SQLLEN indicator = 0;
  Check(SQLGetData(statement, column, c_type, &value, sizeof(value), &indicator), SQL_HANDLE_STMT,
        statement, dberr::kStatement, "SQLGetData");
  if (indicator == SQL_NULL_DATA) return std::nullopt;
  return value;
}

Variant DecimalValue(const std::string& text) {
  // Whole numbers are tried first because a double is exact only up to 2^53: 9007199254740993
  // would come back as 9007199254740992.
  if (const auto whole = WholeNumber(text)) return Variant(*whole);
  return Variant(std::strtod(text.c_str(), nullptr));
}

template <class T>
Variant OrNull(const std::optional<T>& value) {
  return value ? Variant(*value) : Variant::Null();
}

}  // namespace

Variant ReadColumnValue(SQLHSTMT statement, SQLUSMALLINT column, ValueKind kind) {
  switch (kind) {
    case ValueKind::kBytes:
      return OrNull(ReadBytes(statement, column));
    case ValueKind::kBool: {
      const auto bit = ReadFixed<unsigned char>(statement, column, SQL_C_BIT);
      return bit ? Variant(*bit != 0) : Variant::Null();
    }
    case ValueKind::kInt16:
      return OrNull(ReadFixed<int16_t>(statement, column, SQL_C_SSHORT));
    case ValueKind::kInt32:
      return OrNull(ReadFixed<int32_t>(statement, column, SQL_C_SLONG));
    case ValueKind::kInt64:
      return OrNull(ReadFixed<int64_t>(statement, column, SQL_C_SBIGINT));
    case ValueKind::kDouble:
      return OrNull(ReadFixed<double>(statement, column, SQL_C_DOUBLE));
    // Decimals are fetched as text so that their digits reach DecimalValue before any rounding to
    // a double.
    case ValueKind::kDecimal: {
      const auto text = ReadText(statement, column);
      return text ? DecimalValue(FromWide(*text)) : Variant::Null();
    }
    case ValueKind::kText: {
      const auto text = ReadText(statement, column);
      return text ? Variant(FromWide(*text)) : Variant::Null();
    }
  }
  return Variant::Null();
}

}  // namespace pindrel::platform::db::odbc
