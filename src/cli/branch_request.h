// The branch side of an exchange: building a request with the system's message classes and
// reading the service's answer back with them. `pindrel call` sends what this builds over
// HTTP; `pindrel demo` hands it to the service in-process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel::cli {

struct RequestParam {
  std::string name;
  std::string value;
};

// True for "UpdateZPGL" in any letter case: the one function sent as a client request.
bool IsClientRequestFunction(std::string_view function);

// The request text for `function`. UpdateZPGL: a client request (MakeRequestTemplate,
// SetServerMethodName "UpdateZPGL", SetParam in the order the register reads them). Any
// other function: a call message (CreateXml, AddParam), known functions in upper case with
// their parameters in the order the service reads them, other functions as given with the
// parameters as given. Raises invalid argument (5) naming the accepted names when a known
// function gets a name it does not read, or one name twice.
std::string BuildRequest(std::string_view function, const std::vector<RequestParam>& params);

struct BranchAnswer {
  std::string value;                    // RETURN/VALUE as the answer carries it
  std::string message;                  // the result or error message; may be empty
  std::optional<int32_t> error_number;  // ERROR/NUMBER of a refused client request
  bool success = false;                 // "1" for a call message, "0" for UpdateZPGL
};

// Reads the answer `text` to a request for `function` as the branch does: GetResult for a call
// message; GetReturnValue, and GetServerErrorMsg when the value is not "0", for UpdateZPGL.
// nullopt when the text is no well-formed answer holding a result value.
std::optional<BranchAnswer> ReadAnswer(std::string_view function, const std::string& text);

}  // namespace pindrel::cli
