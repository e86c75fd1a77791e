// Request texts that a conforming XML 1.0 + Namespaces parser refuses, and texts with every
// legal feature a request can meet. Each is a GETKEY call message, so a text that gets past
// the loads is served (key or key-file message) instead of being refused.
#pragma once

#include <string>
#include <vector>

namespace pindrel::testing {

// Builds two tables of request texts, each entry pairing a short label with a complete message.
// GetKeyMessage has three insertion points (before the root, on it and inside PARAMLIST), and most
// entries plant one feature at one of them, so an unexpected result points to that feature. The
// other entries prefix, extend, alter or replace the message. Both tables are built anew on each
// call and returned by value.
struct XmlText {
  const char* kind;
  // Two of the refused texts hold a NUL byte, which would cut a C string short; the string's own
  // length keeps what follows it.
  std::string text;
};

// A GETKEY call message with `inside` in its PARAMLIST, `root_attributes` on REQUEST and
// `prolog` before it.
inline std::string GetKeyMessage(const std::string& inside = "",
                                 const std::string& root_attributes = "",
                                 const std::string& prolog = "") {
  // The arguments are pasted in unescaped, which is what lets a caller plant broken markup.
  // Nothing separates root_attributes from the element name, so it must begin with a space, as "
  // version=\"1.0\"" does.
  return prolog + "<REQUEST" + root_attributes +
         "><FILELIST/><CALLFUNC><COM NAME=\"x\" FUNCTION=\"GETKEY\"><PARAMLIST>" + inside +
         "</PARAMLIST></COM><RETURN><VALUE/><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC>"
         "</REQUEST>";
}

inline std::vector<XmlText> IllFormedTexts() {
  using namespace std::string_literals;
  const std::string message = GetKeyMessage();
  std::string duplicate = message;
  // Gives FUNCTION="CHECKMA" FUNCTION="GETKEY" on one element; each attribute alone would be
  // legal.
  duplicate.insert(duplicate.find(" FUNCTION="), " FUNCTION=\"CHECKMA\"");
  // The s suffix on the two NUL entries is essential: a plain literal would end at the NUL and
  // append nothing, leaving a well-formed message in this table.
  return {
      {"duplicate attribute", duplicate},
      {"undefined entity", GetKeyMessage("<A>&nbsp;</A>")},
      {"control character", GetKeyMessage("<A>\x01</A>")},
      {"reference to NUL", GetKeyMessage("<A>&#0;</A>")},
      {"reference to a control character", GetKeyMessage("<A>&#x1B;</A>")},
      {"]]> in content", GetKeyMessage("<A>a]]>b</A>")},
      {"< in an attribute value", GetKeyMessage("<A v=\"a<b\"/>")},
      {"unbound prefix on an element", GetKeyMessage("<p:A/>")},
      {"unbound prefix on an attribute", GetKeyMessage("<A p:v=\"1\"/>")},
      {"invalid UTF-8 in text", GetKeyMessage("<A>\xC3\x28</A>")},
      {"invalid UTF-8 in a name", GetKeyMessage("<A\xFF/>")},
      {"overlong UTF-8", GetKeyMessage("<A>\xC0\xAF</A>")},
      {"UTF-8 of a surrogate", GetKeyMessage("<A>\xED\xA0\x80</A>")},
      {"truncated UTF-8 at the end", message + "\xE4\xB8"},
      {"text after a NUL byte", message + "\0<garbage"s},
      {"NUL byte alone after the element", message + "\0"s},
      {"document type declaration", "<!DOCTYPE REQUEST>" + message},
      {"internal entities",
       "<!DOCTYPE REQUEST [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;\">]>" +
           GetKeyMessage("<A>&b;</A>")},
      {"declaration not at the start", " <?xml version=\"1.0\"?>" + message},
      {"second root element", message + "<REQUEST/>"},
      {"unclosed element", "<REQUEST><CALLFUNC>"},
      {"no element", "not xml at all"},
      {"empty text", ""},
  };
}

inline std::vector<XmlText> WellFormedTexts() {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
  // The character references spell letters in both number forms: hexadecimal 4E2D is 中, and
  // decimal 25991, which is hexadecimal 6587, is 文.
  return {
      {"GB2312 declaration", GetKeyMessage("", "", declaration + "\n")},
      {"byte order mark", GetKeyMessage("", "", "\xEF\xBB\xBF")},
      {"CDATA section", GetKeyMessage("<A><![CDATA[<not> & markup]]></A>")},
      {"comments", GetKeyMessage("<!-- inside --><A/>", "", "<!-- before -->")},
      {"processing instructions after the declaration",
       GetKeyMessage("<?app inside?>", "", declaration + "<?app before?>")},
      {"character references", GetKeyMessage("<A v=\"&#x4E2D;&#25991;\">&#x4E2D;&lt;&amp;</A>")},
      {"declared namespaces",
       GetKeyMessage("<b:A xmlns:b=\"urn:b\" b:v=\"1\"/>", " xmlns=\"urn:default\"")},
      {"Chinese names and text", GetKeyMessage("<账号 名=\"分行\">中文</账号>")},
      {"version attribute on the root", GetKeyMessage("", " version=\"1.0\"")},
  };
}

}  // namespace pindrel::testing
