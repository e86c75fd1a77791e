// Building call messages and reading their answers in tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pindrel::testing {

// A call message as a branch builds it: FUNCTION `function`, the parameters in order,
// empty result fields.
std::string CallMessage(const std::string& function,
                        const std::vector<std::pair<std::string, std::string>>& params);

// RETURN/VALUE and RETURN/ERROR/MESSAGE of an answered call message.
std::pair<std::string, std::string> ResultOf(const std::string& answer);

}  // namespace pindrel::testing
