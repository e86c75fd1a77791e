/*
 * Builds the whole recordset document in memory with pugixml and writes it out only once it is
 * complete. Columns and rows are matched by position: value i of a row belongs to columns[i],
 * whose name is declared in the schema and then used as the attribute on each row. Byte values and
 * column types pass through two stateless helpers on the way.
 */
#include "platform/db/recordset_xml.h"

#include <fstream>
#include <pugixml.hpp>

#include "platform/db/errors.h"
#include "platform/error.h"
#include "platform/file_view.h"

namespace pindrel::platform::db {

namespace {

constexpr int32_t kFileExists = -2147286960;

// Reads three bytes as one 24-bit number and emits four 6-bit digits, padding a short last group
// with '='. The bytes 4D 61 give n = 0x4D6100 and digits 19, 22 and 4, hence "TWE="; no bytes give
// an empty string.
std::string Base64(const Bytes& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Several types share a name, so the exact DataType cannot be read back from dt:type alone. Types
// without a case, the character ones among them, are declared as string.
const char* XmlType(DataType t) {
  switch (t) {
    case DataType::kSmallInt:
    case DataType::kTinyInt:
      return "i2";
    case DataType::kInteger:
      return "int";
    case DataType::kBigInt:
      return "i8";
    case DataType::kSingle:
      return "r4";
    case DataType::kDouble:
      return "float";
    case DataType::kCurrency:
    case DataType::kDecimal:
    case DataType::kNumeric:
      return "number";
    case DataType::kBoolean:
      return "boolean";
    case DataType::kDate:
    case DataType::kDBTimeStamp:
      return "dateTime";
    case DataType::kDBDate:
      return "date";
    case DataType::kDBTime:
      return "time";
    case DataType::kBinary:
    case DataType::kVarBinary:
    case DataType::kLongVarBinary:
      return "bin.base64";
    default:
      return "string";
  }
}

}  // namespace

void WriteRecordsetXml(const std::filesystem::path& path, const std::vector<ColumnInfo>& columns,
                       const std::vector<const std::vector<Variant>*>& rows) {
  // Has to come before the stream is opened, because opening an ofstream this way truncates an
  // existing file.
  if (std::filesystem::exists(path)) {
    RaiseDb(kFileExists, "The file \"" + path.string() + "\" already exists");
  }
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("xml");
  root.append_attribute("xmlns:s") = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
  root.append_attribute("xmlns:dt") = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
  root.append_attribute("xmlns:rs") = "urn:schemas-microsoft-com:rowset";
  root.append_attribute("xmlns:z") = "#RowsetSchema";
  pugi::xml_node schema = root.append_child("s:Schema");
  schema.append_attribute("id") = "RowsetSchema";
  pugi::xml_node element = schema.append_child("s:ElementType");
  element.append_attribute("name") = "row";
  element.append_attribute("content") = "eltOnly";
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    pugi::xml_node attr = element.append_child("s:AttributeType");
    attr.append_attribute("name") = c.name.c_str();
    attr.append_attribute("rs:number") = static_cast<unsigned>(i + 1);
    if (c.nullable) attr.append_attribute("rs:nullable") = "true";
    if (!c.base_table.empty()) {
      attr.append_attribute("rs:basetable") = c.base_table.c_str();
      attr.append_attribute("rs:basecolumn") = c.base_column.c_str();
    }
    pugi::xml_node type = attr.append_child("s:datatype");
    type.append_attribute("dt:type") = XmlType(c.type);
    if (c.defined_size > 0) type.append_attribute("dt:maxLength") = c.defined_size;
  }
  element.append_child("s:extends").append_attribute("type") = "rs:rowbase";
  pugi::xml_node data = root.append_child("rs:data");
  for (const auto* row : rows) {
    // A row whose values are all Null still gets its element, so the number of rows is kept.
    pugi::xml_node z = data.append_child("z:row");
    for (size_t i = 0; i < columns.size(); ++i) {
      const Variant& v = (*row)[i];
      // Leaving the attribute out is what marks a Null, which keeps it distinct from an attribute
      // with empty text.
      if (v.IsNull() || v.IsEmpty()) continue;
      std::string text = v.IsBytes() ? Base64(v.GetBytes()) : v.ToText();
      z.append_attribute(columns[i].name.c_str()) = text.c_str();
    }
  }
  std::ofstream out(path, std::ios::binary);
  // Runs before the outcome is checked, so it is also reached when the open or the save fails and
  // RaiseDb raises.
  FileSystemChanged();
  if (out) doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration);
  if (!out) {
    RaiseDb(errnum::kPathFileAccess,
            "The recordset could not be written to \"" + path.string() + "\"");
  }
}

}  // namespace pindrel::platform::db
