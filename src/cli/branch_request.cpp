/*
 * Builds the XML request text for a service function and reads the answer text back into a value,
 * a success flag and a message. The function name, compared without regard to letter case, picks
 * one of two message forms: the client request for UpdateZPGL, the call message for everything
 * else. Building and reading make that choice separately, so both need the same function name.
 * Wrong parameters raise an error, while an answer that can't be read comes back as an empty
 * optional.
 */
#include "cli/branch_request.h"

#include <algorithm>

#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel::cli {

namespace {

constexpr const char* kComName = "Pindrel.clsCheckMa";
constexpr const char* kClientRequestFunction = "UpdateZPGL";

// The order of the names matters: it is the order in which parameters are written into the
// request.
struct FunctionParams {
  const char* function;  // as the request carries it
  std::vector<std::string> names;
};

const std::vector<FunctionParams>& KnownFunctions() {
  static const std::vector<FunctionParams> known = {
      {"CHECKMA", {"ZH", "ZHDM", "ZPH", "ZPLX", "ZPMA"}},
      {"GETKEY", {}},
      {"ISEXISTZPID", {"CheckNoBegin", "CheckNoEnd"}},
      {kClientRequestFunction,
       {"Accno", "CheckNoF", "CheckNoL", "PzTypeNo", "OpCode", "SHHY", "OpDate", "OpTime"}},
  };
  return known;
}

// The result points into the static table, so it stays valid after the call; null means the name
// isn't listed, which callers must allow for.
const FunctionParams* Known(std::string_view function) {
  for (const FunctionParams& f : KnownFunctions()) {
    if (platform::EqualsNoCase(function, f.function)) return &f;
  }
  return nullptr;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

// The parameters in the order the service reads them; each name at most once.
std::vector<RequestParam> InServiceOrder(const FunctionParams& f,
                                         const std::vector<RequestParam>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& name = params[i].name;
    if (std::find(f.names.begin(), f.names.end(), name) == f.names.end()) {
      platform::Raise(platform::errnum::kInvalidArgument, "request",
                      std::string(f.function) + " takes the parameters " + Joined(f.names) +
                          " (letter case counts), not " + name);
    }
    for (size_t j = 0; j < i; ++j) {
      if (params[j].name == name) {
        platform::Raise(platform::errnum::kInvalidArgument, "request",
                        "the parameter " + name + " is given twice");
      }
    }
  }
  // Walking the table's names does the sorting: ZPH, ZH given for CHECKMA come out as ZH, ZPH. A
  // listed name that wasn't given is skipped without an error.
  std::vector<RequestParam> ordered;
  for (const std::string& name : f.names) {
    for (const RequestParam& p : params) {
      if (p.name == name) ordered.push_back(p);
    }
  }
  return ordered;
}

}  // namespace

bool IsClientRequestFunction(std::string_view function) {
  return platform::EqualsNoCase(function, kClientRequestFunction);
}

std::string BuildRequest(std::string_view function, const std::vector<RequestParam>& params) {
  const FunctionParams* known = Known(function);
  // A function outside the table gets its parameters through unchecked and in the caller's order.
  const std::vector<RequestParam> ordered = known ? InServiceOrder(*known, params) : params;
  if (IsClientRequestFunction(function)) {
    CCltRequst request;
    if (!request.MakeRequestTemplate()) {
      platform::Raise(platform::errnum::kInvalidArgument, "request",
                      "the client request template could not be built");
    }
    request.SetServerComName(kComName);
    request.SetServerMethodName(kClientRequestFunction);
    for (const RequestParam& p : ordered) request.SetParam(p.name, p.value);
    return request.GetRequestString();
  }
  CTranXml message;
  // A listed function is sent in the table's spelling, so "checkma" goes out as CHECKMA.
  message.CreateXml(kComName, known ? known->function : std::string(function));
  for (const RequestParam& p : ordered) message.AddParam(p.name, p.value);
  return message.GetXML();
}

std::optional<BranchAnswer> ReadAnswer(std::string_view function, const std::string& text) {
  BranchAnswer answer;
  try {
    if (IsClientRequestFunction(function)) {
      CCltRequst response;
      if (!response.LoadResponesInfo(text) || response.GetReturnValue(answer.value) == 0) {
        return std::nullopt;
      }
      // Success is the text "0" here, but the number 1 for call messages below.
      answer.success = answer.value == "0";
      if (!answer.success) {
        int32_t number = 0;
        response.GetServerErrorMsg(number, answer.message);
        answer.error_number = number;
      }
      return answer;
    }
    CTranXml message;
    if (!message.LoadXml(text)) return std::nullopt;
    const int16_t value = message.GetResult(answer.message);
    answer.value = std::to_string(value);
    answer.success = value == 1;
    return answer;
  } catch (const platform::Error&) {
    // A refused client request without an ERROR element, or an answer without RETURN.
    if (!answer.value.empty() && IsClientRequestFunction(function)) return answer;
    return std::nullopt;
  }
}

}  // namespace pindrel::cli
