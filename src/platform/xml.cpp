/*
 * Wraps a pugixml tree behind small handles, so that callers load, query, edit and write XML
 * without seeing pugixml types. Loading ends in Parse, which checks the text before pugixml reads
 * it and leaves the tree empty on failure; LoadFile first brings the file to UTF-8. Queries and
 * edits unwrap a handle, check what it refers to, work on the tree and wrap the result again.
 * Handles are bare pointers into the tree, so they go stale when their nodes are removed or the
 * content is replaced. Compiled XPath expressions are shared by the documents used on one thread.
 */
#include "platform/xml.h"

#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/utf8.h"
#include "platform/xml_check.h"

namespace pindrel::platform {

// Handle construction and access for the document's implementation.
struct XmlNodeAccess {
  static XmlNode Make(pugi::xml_node node) { return XmlNode(node.internal_object(), nullptr); }
  // The owner is stored beside the attribute because pugixml offers no way from an attribute back
  // to its element; Parent depends on it.
  static XmlNode Make(pugi::xml_node owner, pugi::xml_attribute attribute) {
    return XmlNode(owner.internal_object(), attribute.internal_object());
  }
  // For an attribute handle this is the owner element, so code that treats the two differently
  // must test Attribute() first.
  static pugi::xml_node Node(const XmlNode& h) { return pugi::xml_node(h.node_); }
  static pugi::xml_attribute Attribute(const XmlNode& h) {
    return pugi::xml_attribute(h.attribute_);
  }
};

namespace {

constexpr const char* kSource = "XmlDocument";

// Keeps the declaration, comments and processing instructions so that a loaded document
// serialises back as it came. Only texts the well-formedness check accepted are parsed.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// A colon is accepted like a letter, so prefixed names such as "a:b" pass as a whole; the prefix
// is not checked separately.
bool IsNameStartChar(char32_t c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

void RequireName(std::string_view name) {
  if (!XmlDocument::IsName(name)) {
    Raise(errnum::kInvalidArgument, kSource, "'" + std::string(name) + "' is not a valid XML name");
  }
}

[[noreturn]] void RaiseNotSet() { RaiseStandard(errnum::kObjectNotSet, kSource); }

// The element (or document node) a handle refers to; raises for nothing or an attribute.
pugi::xml_node RequireContainer(const XmlNode& h) {
  // A handle to nothing also has no attribute, so it must be turned away before the attribute
  // test, which would let it through.
  if (!h) RaiseNotSet();
  // Without this test an edit meant for an attribute would silently change its owner element.
  if (XmlNodeAccess::Attribute(h)) {
    Raise(errnum::kInvalidArgument, kSource, "An attribute cannot hold elements");
  }
  return XmlNodeAccess::Node(h);
}

// Narrower than RequireContainer: the document node is refused here, and so are the comments or
// text nodes that an XPath expression can select.
pugi::xml_node RequireElement(const XmlNode& h) {
  pugi::xml_node node = RequireContainer(h);
  if (node.type() != pugi::node_element) {
    Raise(errnum::kInvalidArgument, kSource, "The node is not an element");
  }
  return node;
}

// Calls `visit` on every node below `root` in document order until it returns true.
template <class Visit>
pugi::xml_node Walk(pugi::xml_node root, Visit&& visit) {
  // Follows parent and sibling links instead of recursing, so deep nesting costs no stack. `root`
  // itself is not visited. The walk goes on from the node just visited, so `visit` must leave it
  // in the tree.
  pugi::xml_node node = root.first_child();
  while (node) {
    if (visit(node)) return node;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    // The climb stops at `root` or at an ancestor with a next sibling. Stopping at `root` ends the
    // walk, which would otherwise run on into the nodes after it.
    node = node == root ? pugi::xml_node() : node.next_sibling();
  }
  return {};
}

// An existing attribute is overwritten in place, so a name listed twice yields one attribute with
// the later value. Names are not checked here; callers do that before they change the tree.
void AddAttributes(pugi::xml_node element, XmlAttributeList attributes) {
  for (const auto& [name, value] : attributes) {
    // The views need not end in a zero byte, which pugixml's name parameters require, hence the
    // temporary strings.
    pugi::xml_attribute a = element.attribute(std::string(name).c_str());
    if (!a) a = element.append_attribute(std::string(name).c_str());
    a.set_value(value.data(), value.size());
  }
}

void RequireNames(std::string_view name, XmlAttributeList attributes) {
  RequireName(name);
  for (const auto& attribute : attributes) RequireName(attribute.first);
}

// Receives the markup from pugixml piece by piece, so each write has to append.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

std::string_view DeclaredEncoding(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The sixth character must be a blank or control character, so that "<?xml-stylesheet" is not
  // taken for a declaration; the size test comes first to keep text[5] in range.
  if (!text.starts_with("<?xml") || text.size() < 6 || text[5] > ' ') return {};
  // Keeps the search inside the declaration, so that the word "encoding" in the content is not
  // found.
  std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return {};
  // The value ends at the same kind of quote that opened it. The result is a view into `text` and
  // lives no longer than it.
  size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
// Defined here because the header only declares pugi::xml_document, and the unique_ptr needs the
// full type to delete it.
XmlDocument::~XmlDocument() = default;

bool XmlDocument::Parse(std::string_view text) {
  doc_->reset();
  std::string problem = WellFormednessProblem(text);
  if (problem.empty()) {
    // pugixml copies the buffer, so `text` may go away after the call. Naming the encoding turns
    // off its own detection, so the declaration has no say in how the bytes are read.
    pugi::xml_parse_result result =
        doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
      problem = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    }
  }
  if (!problem.empty()) {
    // pugixml can keep the part it read before an error; this drops it, so that a failed load
    // leaves no content.
    doc_->reset();
    load_error_ = std::move(problem);
    return false;
  }
  load_error_.clear();
  return true;
}

bool XmlDocument::LoadText(std::string_view text) { return Parse(text); }

bool XmlDocument::LoadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    doc_->reset();
    load_error_ = "Cannot open the file " + path.string();
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view encoding = DeclaredEncoding(text);
  if (!encoding.empty() && !EqualsNoCase(encoding, "UTF-8")) {
    try {
      // `encoding` points into `text`, so it must not be used after this assignment. The converted
      // text still declares the old encoding, which does no harm because Parse reads UTF-8
      // regardless.
      text = ToUtf8From(text, encoding);
    } catch (const Error& e) {
      // Parse is not reached on this path, so the earlier content has to be dropped here.
      doc_->reset();
      load_error_ = path.string() + ": " + e.Description();
      return false;
    }
  }
  return Parse(text);
}

void XmlDocument::CopyFrom(const XmlDocument& other) {
  // Resetting a document from itself would empty it before the copy.
  if (&other == this) return;
  doc_->reset(*other.doc_);
  load_error_ = other.load_error_;
}

// LoadError() keeps whatever the last load or copy left there.
void XmlDocument::Clear() { doc_->reset(); }

std::string XmlDocument::Serialise() const {
  StringWriter writer;
  // The flag only stops pugixml from adding a declaration of its own; one that was loaded is a
  // node in the tree and is written with the rest.
  doc_->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // `out` is a member, not a local variable, so without the move it would be copied.
  return std::move(writer.out);
}

XmlNode XmlDocument::DocumentNode() const { return XmlNodeAccess::Make(*doc_); }

namespace {
XmlNode FromXPath(const pugi::xpath_node& found) {
  if (found.attribute()) return XmlNodeAccess::Make(found.parent(), found.attribute());
  return found.node() ? XmlNodeAccess::Make(found.node()) : XmlNode();
}

[[noreturn]] void RaiseBadXPath(const char* xpath, const pugi::xpath_exception& e) {
  Raise(errnum::kInvalidArgument, kSource,
        std::string("Invalid XPath expression ") + xpath + ": " + e.what());
}

// `xpath` compiled, from this thread's cache of the expressions it used last: the callers
// select with a handful of fixed expressions, and compiling one costs more than running it.
const pugi::xpath_query& Compiled(const char* xpath) {
  constexpr size_t kMaxKept = 64;  // a bound for callers that build expressions
  thread_local std::unordered_map<std::string, pugi::xpath_query> kept;
  auto found = kept.find(xpath);
  if (found != kept.end()) return found->second;
  pugi::xpath_query query;
  try {
    query = pugi::xpath_query(xpath);
  } catch (const pugi::xpath_exception& e) {
    // Does not return, so an expression that fails to compile never enters the cache.
    RaiseBadXPath(xpath, e);
  }
  // The 65th distinct expression empties the cache before it is stored. A reference returned
  // earlier on this thread may then dangle, so callers use it at once and do not keep it.
  if (kept.size() >= kMaxKept) kept.clear();
  return kept.emplace(xpath, std::move(query)).first->second;
}
}  // namespace

XmlNode XmlDocument::SelectNode(const char* xpath) const {
  const pugi::xpath_query& query = Compiled(xpath);
  try {
    // An expression can compile and still fail here: "count(//a)" yields a number, not nodes, and
    // pugixml throws for it.
    return FromXPath(doc_->select_node(query));
  } catch (const pugi::xpath_exception& e) {
    RaiseBadXPath(xpath, e);
  }
}

std::vector<XmlNode> XmlDocument::SelectNodes(const char* xpath) const {
  const pugi::xpath_query& query = Compiled(xpath);
  pugi::xpath_node_set found;
  try {
    found = doc_->select_nodes(query);
  } catch (const pugi::xpath_exception& e) {
    RaiseBadXPath(xpath, e);
  }
  // Evaluation does not promise document order, for instance with reverse axes, so the set is
  // sorted before it is wrapped.
  found.sort();
  std::vector<XmlNode> nodes;
  nodes.reserve(found.size());
  for (const pugi::xpath_node& n : found) nodes.push_back(FromXPath(n));
  return nodes;
}

XmlNode XmlDocument::FindElement(const std::function<bool(const XmlNode&)>& match) const {
  pugi::xml_node found = Walk(*doc_, [&](pugi::xml_node n) {
    // The type is tested first, so `match` never sees text, comments or processing instructions.
    return n.type() == pugi::node_element && match(XmlNodeAccess::Make(n));
  });
  return found ? XmlNodeAccess::Make(found) : XmlNode();
}

bool XmlDocument::IsName(std::string_view name) {
  size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    char32_t c;
    if (!DecodeUtf8(name, pos, c)) return false;
    if (!(first ? IsNameStartChar(c) : IsNameChar(c))) return false;
    first = false;
  }
  // `first` is still true for an empty name, which is therefore refused. "a1" passes, while "1a"
  // fails on its first character.
  return !first;
}

std::string_view XmlDocument::Name(const XmlNode& h) const {
  if (!h) RaiseNotSet();
  if (pugi::xml_attribute a = XmlNodeAccess::Attribute(h)) return a.name();
  return XmlNodeAccess::Node(h).name();
}

XmlNode XmlDocument::Parent(const XmlNode& h) const {
  if (!h) RaiseNotSet();
  // Dropping the attribute from the handle leaves its owner element.
  if (XmlNodeAccess::Attribute(h)) return XmlNodeAccess::Make(XmlNodeAccess::Node(h));
  pugi::xml_node parent = XmlNodeAccess::Node(h).parent();
  return parent ? XmlNodeAccess::Make(parent) : XmlNode();
}

std::string XmlDocument::Text(const XmlNode& h) const {
  if (!h) RaiseNotSet();
  if (pugi::xml_attribute a = XmlNodeAccess::Attribute(h)) return a.value();
  std::string text;
  Walk(XmlNodeAccess::Node(h), [&](pugi::xml_node n) {
    // Comments and processing instructions add nothing. The visitor returns false each time so
    // that the walk covers the whole subtree.
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    return false;
  });
  return text;
}

void XmlDocument::SetText(const XmlNode& h, std::string_view text) {
  if (!h) RaiseNotSet();
  if (pugi::xml_attribute a = XmlNodeAccess::Attribute(h)) {
    a.set_value(text.data(), text.size());
    return;
  }
  // Child elements are removed along with the text, so handles to anything below this element
  // become stale.
  pugi::xml_node element = RequireElement(h);
  while (pugi::xml_node child = element.first_child()) element.remove_child(child);
  // An empty text adds no node, which leaves the element without children. The text is stored as
  // given; pugixml escapes it on output.
  if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

std::optional<std::string> XmlDocument::Attribute(const XmlNode& h, std::string_view name) const {
  for (pugi::xml_attribute a : RequireElement(h).attributes()) {
    // Compares the full name, prefix included: "x:id" is not found as "id", although AttributeAt
    // reports it as "id".
    if (name == a.name()) return std::string(a.value());
  }
  return std::nullopt;
}

std::optional<XmlAttribute> XmlDocument::AttributeAt(const XmlNode& h, size_t index) const {
  for (pugi::xml_attribute a : RequireElement(h).attributes()) {
    // Counts down to the wanted position: with index 1 the first attribute is skipped and the
    // second is taken.
    if (index-- != 0) continue;
    std::string_view name = a.name();
    size_t colon = name.find(':');
    return XmlAttribute{std::string(colon == name.npos ? name : name.substr(colon + 1)), a.value()};
  }
  return std::nullopt;
}

void XmlDocument::SetAttribute(const XmlNode& h, std::string_view name, std::string_view value) {
  pugi::xml_node element = RequireElement(h);
  RequireName(name);
  AddAttributes(element, {{name, value}});
}

XmlNode XmlDocument::AppendElement(const XmlNode& parent, std::string_view name,
                                   XmlAttributeList attributes) {
  pugi::xml_node container = RequireContainer(parent);
  RequireNames(name, attributes);
  // Comments and processing instructions beside the document element do not count; a second
  // element at the top would make the document malformed.
  if (container.type() == pugi::node_document && doc_->document_element()) {
    Raise(errnum::kInvalidArgument, kSource, "The document already has a document element");
  }
  pugi::xml_node element = container.append_child(std::string(name).c_str());
  AddAttributes(element, attributes);
  return XmlNodeAccess::Make(element);
}

XmlNode XmlDocument::ReplaceElement(const XmlNode& old, std::string_view name,
                                    XmlAttributeList attributes) {
  pugi::xml_node target = RequireElement(old);
  RequireNames(name, attributes);
  pugi::xml_node parent = target.parent();
  // The new element goes in while the old one still marks the place, so the old one is removed
  // last. Under the document node there are briefly two document elements, which is why this does
  // not go through AppendElement.
  pugi::xml_node element = parent.insert_child_before(std::string(name).c_str(), target);
  AddAttributes(element, attributes);
  parent.remove_child(target);
  return XmlNodeAccess::Make(element);
}

void XmlDocument::RemoveChild(const XmlNode& parent, const XmlNode& child) {
  pugi::xml_node container = RequireContainer(parent);
  // An attribute handle is refused here; otherwise its owner element would be removed in its
  // place.
  pugi::xml_node node = RequireContainer(child);
  // Only a direct child qualifies. A deeper descendant raises, and so does the document node,
  // which has no parent.
  if (node.parent() != container) {
    Raise(errnum::kInvalidArgument, kSource, "The node to remove is not a child of this node");
  }
  container.remove_child(node);
}

}  // namespace pindrel::platform
