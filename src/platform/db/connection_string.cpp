#include "platform/db/connection_string.h"

#include "platform/convert.h"

namespace pindrel::platform::db {

namespace {}  // namespace

std::optional<std::string> ConnectionStringPart(std::string_view connection_string,
                                                std::string_view key) {
  size_t i = 0;
  while (i < connection_string.size()) {
    size_t eq = connection_string.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view name = TrimBlanks(connection_string.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < connection_string.size() && connection_string[v] == ' ') ++v;
    std::string value;
    size_t end;
    if (v < connection_string.size() && connection_string[v] == '{') {
      size_t close = connection_string.find('}', v);
      if (close == std::string_view::npos) close = connection_string.size();
      value = connection_string.substr(v + 1, close - v - 1);
      end = connection_string.find(';', close);
    } else {
      end = connection_string.find(';', v);
      value = TrimBlanks(connection_string.substr(
          v, end == std::string_view::npos ? std::string_view::npos : end - v));
    }
    if (EqualsNoCase(name, key)) return value;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return std::nullopt;
}

}  // namespace pindrel::platform::db
