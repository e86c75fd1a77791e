// The access log: one line per request on standard error (the journal under systemd). It
// names the function and result value served, never a code, key, password, account number
// or any part of a body.
#pragma once

#include <chrono>
#include <string>

namespace pindrel::host {

struct AccessRecord {
  std::chrono::system_clock::time_point time;  // when the request arrived
  std::string peer;                            // "ADDRESS:PORT"
  std::string method;
  std::string path;
  std::string function;  // the function served; empty when none was
  std::string result;    // its result value; empty when none
  unsigned status = 0;   // the HTTP status answered; 0 when the connection ended first
  std::chrono::microseconds latency{0};
};

// "2026-12-24T03:04:05.678Z 127.0.0.1:40312 POST /reply CHECKMA 1 200 0.412ms", with "-" for
// an empty field.
std::string FormatAccessLine(const AccessRecord& record);

// Writes the line of `record` to standard error in one write, so lines of concurrent
// requests never interleave.
void WriteAccessLog(const AccessRecord& record);

}  // namespace pindrel::host
