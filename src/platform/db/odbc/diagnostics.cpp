/*
 * Collects the diagnostic records of a failed ODBC call into one description and one cause, then
 * raises the matching error. ReadRecords fetches the records, ReadFailure joins their texts and
 * picks the cause by Weight, and RaiseDiagnostics chooses the error type and number from that
 * cause. The next ODBC call on a handle clears its records, so they must be read straight after
 * the failure.
 */
#include "platform/db/odbc/diagnostics.h"

#include <sqlucode.h>

#include <algorithm>

#include "platform/db/odbc/wide_text.h"
#include "platform/db/session.h"
#include "platform/error.h"

namespace pindrel::platform::db::odbc {
namespace {

struct Record {
  std::string state;
  int32_t native = 0;
  std::string text;
};

// Record numbers start at 1, and the loop ends at the first one the driver does not supply. Each
// record is asked for twice: first without a buffer to learn its length, then with room for that
// length plus the NUL.
std::vector<Record> ReadRecords(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<Record> records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, i, state, &native, nullptr, 0, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    rc = SQLGetDiagRecW(handle_type, handle, i, state, &native,
                        reinterpret_cast<SQLWCHAR*>(text.data()),
                        static_cast<SQLSMALLINT>(text.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    // Drops the NUL, and also bounds the length in case the second call reports more than fits.
    text.resize(std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
    records.push_back({FromWide(std::u16string_view(reinterpret_cast<char16_t*>(state), 5)),
                       static_cast<int32_t>(native), FromWide(text)});
  }
  return records;
}

// Drivers break their texts over lines and indent them ("ERROR: ...;\n\tError while ...").
std::string OneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      // A blank is only remembered here and written before the next visible character, so runs
      // shrink to one space and blanks at either end vanish: " a\n\tb " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

void Scrub(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos)) {
    text.replace(pos, secret.size(), "***");
    // Steps over the mask just written; otherwise a secret such as "*" would be found inside it
    // forever.
    pos += 3;
  }
}

// How strongly a record's cause decides what the failure means (see Failure).
int Weight(const NativeCause& cause) {
  if (IsLinkLost(cause)) return 2;
  return IsConstraintViolation(cause) ? 1 : 0;
}

}  // namespace

Failure ReadFailure(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view call,
                    const std::vector<std::string>& secrets) {
  Failure failure;
  // Starting below the lowest weight lets the first record with text set the cause. Later ones
  // replace it only with a greater weight: weights 0, 1, 1, 2 pick the first, second and fourth in
  // turn.
  int weight = -1;
  for (const Record& r : ReadRecords(handle_type, handle)) {
    const std::string text = OneLine(r.text);
    if (text.empty()) continue;
    if (!failure.description.empty()) failure.description += "; ";
    failure.description += "[" + r.state + "] " + text;
    NativeCause cause = NativeCause::Odbc(r.state, r.native);
    if (Weight(cause) > weight) {
      weight = Weight(cause);
      failure.cause = std::move(cause);
    }
  }
  if (failure.description.empty()) {
    failure.description = "[HY000] " + std::string(call) + " failed without diagnostics";
    failure.cause = NativeCause::Odbc("HY000", 0);
  }
  // Secrets are replaced in the order given, so a longer form that contains another has to come
  // first in the list.
  for (const std::string& secret : secrets) Scrub(failure.description, secret);
  return failure;
}

void RaiseDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, int32_t number,
                      std::string_view call) {
  Failure failure = ReadFailure(handle_type, handle, call);
  if (IsLinkLost(failure.cause)) {
    throw LinkLostError(dberr::kOpenFailed, kErrorSource, std::move(failure.description),
                        std::move(failure.cause));
  }
  // The number is settled before the cause is moved into the error.
  const int32_t raised = IsConstraintViolation(failure.cause) ? dberr::kConstraint : number;
  Raise(raised, kErrorSource, std::move(failure.description), std::move(failure.cause));
}

}  // namespace pindrel::platform::db::odbc
