// The platform's DOM document: load, select, edit and serialise one XML document.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace pindrel::platform {

struct XmlNodeAccess;

// A reference to a node of an XmlDocument: the document node, an element or an attribute;
// false when it refers to nothing. A handle stays valid until its node is removed or the
// document is cleared or loaded again; its holder must drop it then (the memory is reused,
// so a stale handle may come to name an unrelated node).
class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlNode&) const = default;

 private:
  friend class XmlDocument;
  friend struct XmlNodeAccess;
  XmlNode(pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute)
      : node_(node), attribute_(attribute) {}

  pugi::xml_node_struct* node_ = nullptr;            // the element, or the attribute's owner
  pugi::xml_attribute_struct* attribute_ = nullptr;  // set for an attribute
};

// An attribute as read by position: its local name (the part after any prefix) and value.
struct XmlAttribute {
  std::string local_name;
  std::string value;
};

// Attributes given to an element when it is created, in this order.
using XmlAttributeList = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The encoding named by the XML declaration at the start of `text` (after a UTF-8 byte-order
// mark, if any); empty when there is none. Reads ASCII only, so it works on the raw bytes of a
// text in any ASCII-compatible encoding.
std::string_view DeclaredEncoding(std::string_view text);

// One XML document. Text is UTF-8 in both directions: an encoding named by a declaration
// is kept as text and not applied. Operations given a handle that refers to nothing raise
// error 91; an invalid XML name raises error 5. The document starts empty.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content with the parsed text. True for a well-formed XML 1.0 document with
  // namespaces, read as UTF-8 (see WellFormednessProblem: no document type declaration).
  // On false the document is empty. LoadError() then tells why; it is empty after a
  // successful load.
  bool LoadText(std::string_view text);
  // As LoadText, with the content of the file at `path` read in the encoding its declaration
  // names (UTF-8 when it names none). A file that cannot be read or converted does not load.
  bool LoadFile(const std::filesystem::path& path);
  const std::string& LoadError() const { return load_error_; }

  // Replaces the content and LoadError() with copies of `other`'s; the two documents stay
  // independent. Handles into the old content become stale.
  void CopyFrom(const XmlDocument& other);

  // Empties the document.
  void Clear();

  // The whole document as markup, without indentation, with a declaration only when the
  // document has one. An empty document gives empty text.
  std::string Serialise() const;

  // The document node: the parent of the document element.
  XmlNode DocumentNode() const;

  // The first node (document order) matched by an XPath 1.0 expression, or a handle to
  // nothing. Raises error 5 for an expression that does not parse.
  XmlNode SelectNode(const char* xpath) const;
  // Every node matched by an XPath 1.0 expression, in document order.
  std::vector<XmlNode> SelectNodes(const char* xpath) const;
  // The first element, in document order, for which `match` is true; a handle to nothing
  // when there is none.
  XmlNode FindElement(const std::function<bool(const XmlNode&)>& match) const;

  // True when `name` is an XML name (XML 1.0 Name production).
  static bool IsName(std::string_view name);

  // The name of an element or attribute; empty for the document node. The text stays valid
  // while the node does.
  std::string_view Name(const XmlNode& node) const;
  // The parent of an element, the owner element of an attribute; nothing for the document.
  XmlNode Parent(const XmlNode& node) const;
  // The value of an attribute; the concatenated text of an element's descendants.
  std::string Text(const XmlNode& node) const;
  // Makes `text` the attribute's value, or the whole content of the element.
  void SetText(const XmlNode& node, std::string_view text);

  // The value of the element's attribute called `name`, if it has one.
  std::optional<std::string> Attribute(const XmlNode& element, std::string_view name) const;
  // The element's attribute at `index` (0-based, in order), if there is one.
  std::optional<XmlAttribute> AttributeAt(const XmlNode& element, size_t index) const;
  // Sets the value of the element's attribute `name`; a new attribute goes after the others.
  void SetAttribute(const XmlNode& element, std::string_view name, std::string_view value);

  // Creates an element with the given attributes as the last child of `parent` and returns
  // it. Names are checked before anything changes.
  XmlNode AppendElement(const XmlNode& parent, std::string_view name,
                        XmlAttributeList attributes = {});
  // Creates an element with the given attributes in the place of `old`, which is removed.
  XmlNode ReplaceElement(const XmlNode& old, std::string_view name,
                         XmlAttributeList attributes = {});
  // Removes `child` and its subtree from `parent`; raises error 5 when it is not a child.
  void RemoveChild(const XmlNode& parent, const XmlNode& child);

 private:
  bool Parse(std::string_view text);

  std::unique_ptr<pugi::xml_document> doc_;
  std::string load_error_;
};

}  // namespace pindrel::platform
