// The well-formedness check every XML text passes before it becomes a document.
#pragma once

#include <string>
#include <string_view>

namespace pindrel::platform {

// Why `text` is not a well-formed XML 1.0 document with namespaces; empty when it is. The
// text is read as UTF-8 whatever encoding its declaration names (the text handed to a load is
// UTF-8 inside), so a byte sequence that is not valid UTF-8 is refused, as is any byte after a
// NUL. A document type declaration is refused as well: no message carries one, and internal
// entities are the classic way to blow up a parser.
std::string WellFormednessProblem(std::string_view text);

}  // namespace pindrel::platform
