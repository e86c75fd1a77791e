// `pindrel call [--server URL] [--cacert F] [--cert F --key F] FUNCTION [NAME=VALUE ...]`: the
// branch side. Builds the request with the system's message classes, posts it to URL/reply
// and prints the result read back from the answer. Exit status: 0 when the answer means
// success, 1 when the service refused (or answered with something that is no answer), 2
// when it could not be reached.
#include <iostream>
#include <string>

#include "cli/branch_request.h"
#include "cli/commands.h"
#include "cli/conventions.h"
#include "cli/http_post.h"
#include "host/wire_charset.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel::cli {

namespace {

constexpr const char* kDefaultServer = "http://127.0.0.1:8480";
constexpr const char* kRequestType = "text/xml; charset=utf-8";
// Nothing was sent or nothing came back; the same code as a wrong command line, after which
// nothing is sent either.
constexpr int kExitUnreachable = kExitUsage;

struct CallOptions {
  std::string server = kDefaultServer;
  TlsFiles tls;
  long timeout = 30;
  bool print_request = false;
  std::string function;
  std::vector<std::string> params;
};

std::vector<RequestParam> ParseParams(const std::vector<std::string>& args) {
  std::vector<RequestParam> params;
  for (const std::string& arg : args) {
    const size_t eq = arg.find('=');
    if (eq == 0 || eq == std::string::npos) {
      throw CLI::ValidationError("parameters are NAME=VALUE, not " + arg);
    }
    params.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
  }
  return params;
}

// A branch stamps a registration with the moment it sends it; the caller may give its own.
void StampRegistration(std::vector<RequestParam>& params) {
  const platform::LocalStamp now = platform::LocalNow();
  for (const auto& [name, value] :
       {std::pair{"OpDate", now.date.c_str()}, std::pair{"OpTime", now.time.c_str()}}) {
    bool given = false;
    for (const RequestParam& p : params) given = given || p.name == name;
    if (!given) params.push_back({name, value});
  }
}

std::string ReplyUrl(std::string server) {
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server + "/reply";
}

int RunCall(const CallOptions& o) {
  std::vector<RequestParam> params = ParseParams(o.params);
  if (IsClientRequestFunction(o.function)) StampRegistration(params);
  std::string request;
  try {
    request = BuildRequest(o.function, params);
  } catch (const platform::Error& e) {
    throw CLI::ValidationError(e.Description());
  }

  if (o.print_request) {
    std::cout << request << "\n";
    return 0;
  }
  const std::string url = ReplyUrl(o.server);
  std::string error;
  const auto response = Post(url, request, kRequestType, o.tls, o.timeout, error);
  if (!response) {
    PrintError("call", "cannot reach " + url + ": " + error);
    return kExitUnreachable;
  }
  if (response->status != 200) {
    PrintError("call",
               url + " answered HTTP " + std::to_string(response->status) + ": " + response->body);
    return kExitFailed;
  }
  // The answer is read by the rules the host reads a request by: the charset of its
  // Content-Type, else of its declaration, else UTF-8.
  const host::DecodedBody decoded = host::DecodeBody(response->content_type, response->body);
  if (!decoded.charset || !decoded.error.empty()) {
    PrintError("call", "the answer cannot be read: " +
                           (decoded.charset ? decoded.error : "charset " + decoded.named));
    return kExitFailed;
  }
  const auto answer = ReadAnswer(o.function, decoded.text);
  if (!answer) {
    PrintError("call", "the answer holds no result:\n" + decoded.text);
    return kExitFailed;
  }
  std::cout << "VALUE=" << answer->value << "\n";
  if (!answer->message.empty()) std::cout << "MESSAGE=" << answer->message << "\n";
  if (answer->error_number) std::cout << "NUMBER=" << *answer->error_number << "\n";
  return answer->success ? kExitOk : kExitFailed;
}

}  // namespace

void AddCallCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "call",
      "Send one request to a running `pindrel serve` as a branch does; print VALUE and "
      "MESSAGE. Exit 0 success, 1 refused, 2 unreachable");
  auto o = std::make_shared<CallOptions>();
  cmd->add_option("--server", o->server, "Base URL of the service")->capture_default_str();
  cmd->add_option("--cacert", o->tls.ca_file, "CA certificates (PEM) to verify an https server")
      ->check(CLI::ExistingFile);
  cmd->add_option("--cert", o->tls.cert_file, "Client certificate (PEM)")->check(CLI::ExistingFile);
  cmd->add_option("--key", o->tls.key_file, "Private key (PEM) of the client certificate")
      ->check(CLI::ExistingFile);
  cmd->add_option("--timeout", o->timeout, "Seconds to wait for the answer")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--print-request", o->print_request,
                "Print the request text instead of sending it");
  cmd->add_option("FUNCTION", o->function,
                  "CHECKMA (ZH ZHDM ZPH ZPLX ZPMA), GETKEY, ISEXISTZPID (CheckNoBegin "
                  "CheckNoEnd) or UpdateZPGL (Accno CheckNoF CheckNoL PzTypeNo OpCode SHHY "
                  "[OpDate OpTime: now])")
      ->required();
  cmd->add_option("PARAMS", o->params, "Parameters as NAME=VALUE");
  cmd->footer(
      "Reads no settings: the request goes to URL/reply as text/xml; charset=utf-8.\n"
      "Prints VALUE=..., then MESSAGE=... when the answer has a message and NUMBER=... for a\n"
      "refused UpdateZPGL.\n"
      "Exit codes: 0 the answer means success (VALUE 1; for ISEXISTZPID no number of the range\n"
      "is registered; VALUE 0 for UpdateZPGL); 1 the service refused, or answered with an HTTP\n"
      "error or no result; 2 the service could not be reached, or a wrong command line.");
  cmd->callback([o] {
    const int status = RunCall(*o);
    if (status != kExitOk) throw CLI::RuntimeError(status);
  });
}

}  // namespace pindrel::cli
