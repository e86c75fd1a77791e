// The platform's variant: field and parameter values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pindrel::platform {

using Bytes = std::vector<uint8_t>;

class Variant {
 public:
  enum class Kind { kEmpty, kNull, kBool, kInt16, kInt32, kInt64, kDouble, kText, kBytes };
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };

  // Every value is made on purpose: no constructor converts implicitly, a character is not a
  // number and a pointer other than a C string is not a boolean.
  Variant() = default;
  static Variant Null() { return Variant(NullTag{}); }
  explicit Variant(NullTag n) : value_(n) {}
  explicit Variant(bool b) : value_(b) {}
  explicit Variant(int16_t i) : value_(i) {}
  explicit Variant(int32_t i) : value_(i) {}
  explicit Variant(int64_t i) : value_(i) {}
  explicit Variant(double d) : value_(d) {}
  explicit Variant(std::string s) : value_(std::move(s)) {}
  explicit Variant(const char* s) : value_(std::string(s)) {}
  explicit Variant(Bytes b) : value_(std::move(b)) {}
  explicit Variant(char) = delete;
  template <class T>
  explicit Variant(const T*) = delete;

  Kind GetKind() const { return static_cast<Kind>(value_.index()); }
  bool IsEmpty() const { return GetKind() == Kind::kEmpty; }
  bool IsNull() const { return GetKind() == Kind::kNull; }
  bool IsText() const { return GetKind() == Kind::kText; }
  bool IsBytes() const { return GetKind() == Kind::kBytes; }
  bool IsNumber() const;

  // Text form: Empty -> "", numbers in the system's number text, true/false as
  // "True"/"False", bytes as their ANSI reading. Null raises invalid use of Null (94).
  std::string ToText() const;
  // Text form where Null gives "" (appending a value to an empty text).
  std::string ToTextOrEmpty() const;
  // Numeric value: numbers as they are, text through the strict numeric read (13 when it
  // is not a number), Empty 0; Null raises 94, bytes 13.
  double ToDouble() const;
  // The exact whole-number value: integers as they are, a double that is whole and fits in 64
  // bits, a text that WholeNumber reads; nullopt for anything else (Empty, Null, true/false,
  // fractions, bytes). Unlike ToDouble it keeps every 64-bit integer exact.
  std::optional<int64_t> ExactInteger() const;
  // The bytes of a byte value; text gives its UTF-8 bytes; anything else raises 13.
  Bytes ToBytes() const;

  const std::string& Text() const { return std::get<std::string>(value_); }
  const Bytes& GetBytes() const { return std::get<Bytes>(value_); }

  bool operator==(const Variant& other) const = default;

 private:
  std::variant<std::monostate, NullTag, bool, int16_t, int32_t, int64_t, double, std::string, Bytes>
      value_;
};

// The values bound to a statement's ? placeholders, each kept as the type it is given in:
// Values(accno, int32_t{5}) holds a text and a 32-bit integer.
template <class... Args>
std::vector<Variant> Values(Args&&... args) {
  return {Variant(std::forward<Args>(args))...};
}

}  // namespace pindrel::platform
