#include "platform/xml_check.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <random>

namespace pindrel::platform {
namespace {

struct ParserFree {
  void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

constexpr XML_Char kNamespaceSeparator = '\x01';
constexpr char kDoctypeRefused[] = "A document type declaration is not allowed";

struct CheckState {
  XML_Parser parser;
  bool doctype = false;
};

void RefuseDoctype(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* state = static_cast<CheckState*>(user_data);
  state->doctype = true;
  XML_StopParser(state->parser, XML_FALSE);
}

// XML_Parse takes an int length, so a text beyond that goes in pieces.
constexpr size_t kPiece = INT_MAX / 2;
// The parser copies what it is given into a buffer of its own, which it keeps for the next
// text; after a text longer than this the thread's parser is dropped, and the buffer with it,
// before the caller goes on to build its document.
constexpr size_t kLargeText = 1 << 20;

// This thread's parser, reset for a new text: creating one costs about as much as checking
// a short message. Each thread draws the salt of the parser's hash tables once; left to
// itself the parser asks the kernel for a fresh one per text, a system call that costs more
// than the whole check of a short message. The salt stays secret all the same.
Parser& ThreadParser() {
  thread_local Parser parser;
  thread_local const unsigned long salt = std::random_device()();
  if (parser && XML_ParserReset(parser.get(), "UTF-8") != XML_TRUE) parser.reset();
  if (!parser) {
    parser.reset(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser) throw std::bad_alloc();
  }
  XML_SetHashSalt(parser.get(), salt);
  return parser;
}

std::string Check(XML_Parser parser, std::string_view text) {
  CheckState state{parser};
  XML_SetUserData(parser, &state);
  XML_SetStartDoctypeDeclHandler(parser, RefuseDoctype);
  // Without a DTD there are no external entities; this keeps it so whatever the defaults.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const size_t piece = std::min(kPiece, text.size() - offset);
    const bool last = offset + piece == text.size();
    status = XML_Parse(parser, text.data() + offset, static_cast<int>(piece), last);
    offset += piece;
  } while (status == XML_STATUS_OK && offset < text.size());
  if (status == XML_STATUS_OK) return {};
  const std::string where = " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                            ", column " + std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
  if (state.doctype) return kDoctypeRefused + where;
  return XML_ErrorString(XML_GetErrorCode(parser)) + where;
}

}  // namespace

std::string WellFormednessProblem(std::string_view text) {
  Parser& parser = ThreadParser();
  std::string problem = Check(parser.get(), text);
  if (text.size() > kLargeText) parser.reset();
  return problem;
}

}  // namespace pindrel::platform
