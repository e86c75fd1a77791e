/*
 * Turns the record of one request into a line of blank-separated fields and writes it to standard
 * error. Empty fields become "-" and the path is cleaned first, so the number and order of fields
 * stay fixed for whatever reads the log.
 */
#include "host/access_log.h"

#include <cstdio>
#include <ctime>

#include "platform/notice.h"

namespace pindrel::host {
namespace {

const std::string& OrDash(const std::string& text) {
  static const std::string dash = "-";
  return text.empty() ? dash : text;
}

std::string Timestamp(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
  std::tm utc{};
  // gmtime_r fills the local struct; gmtime would share one static buffer between threads.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// The path as a client sent it can hold anything: it is cut short and control characters and
// blanks become '?', so a line stays one line of fields.
std::string CleanPath(const std::string& path) {
  constexpr size_t kLongest = 80;
  std::string clean = path.substr(0, kLongest);
  for (char& c : clean) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and become '?'
    // too.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '?';
  }
  return clean;
}

}  // namespace

std::string FormatAccessLine(const AccessRecord& record) {
  char latency[32];
  // Dividing by 1000.0 keeps the fraction of a millisecond: 412 microseconds print as "0.412ms".
  std::snprintf(latency, sizeof latency, "%.3fms", record.latency.count() / 1000.0);
  std::string line = Timestamp(record.time);
  const std::string path = CleanPath(record.path);
  // Pointers let the cleaned path take its place among the record's own strings without copying
  // them.
  for (const std::string* field :
       {&record.peer, &record.method, &path, &record.function, &record.result}) {
    line += ' ';
    line += OrDash(*field);
  }
  line += ' ';
  line += record.status == 0 ? std::string("-") : std::to_string(record.status);
  line += ' ';
  line += latency;
  return line;
}

void WriteAccessLog(const AccessRecord& record) {
  platform::WriteStderrLine(FormatAccessLine(record));
}

}  // namespace pindrel::host
