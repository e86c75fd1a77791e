/*
 * Drives CTranXml both ways for tests: filling a message to get its XML, and loading an answer for
 * its result.
 */
#include "helpers/call_message.h"

#include "messages/CTranXml.h"

namespace pindrel::testing {

std::string CallMessage(const std::string& function,
                        const std::vector<std::pair<std::string, std::string>>& params) {
  CTranXml message;
  message.CreateXml("branch", function);
  for (const auto& [name, value] : params) message.AddParam(name, value);
  return message.GetXML();
}

std::pair<std::string, std::string> ResultOf(const std::string& answer) {
  CTranXml message;
  // The raw answer goes back as the text, so a failed comparison shows it.
  if (!message.LoadXml(answer)) return {"<ill-formed>", answer};
  std::string text;
  const int16_t value = message.GetResult(text);
  return {std::to_string(value), text};
}

}  // namespace pindrel::testing
