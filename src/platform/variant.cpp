/*
 * Reads a variant's value as text, double, exact integer or bytes. Each conversion switches on
 * GetKind(), which is the index of the std::variant alternative, so the order of Kind and of the
 * alternatives must stay the same. Text is handed to the shared number and code page conversions,
 * and a kind with no reading raises an error or, in ExactInteger, gives nothing.
 */
#include "platform/variant.h"

#include <cmath>

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/error.h"

namespace pindrel::platform {

// True/false counts as a number here, although ExactInteger gives nothing for it; a text does not
// count even when it holds digits.
bool Variant::IsNumber() const {
  switch (GetKind()) {
    case Kind::kBool:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kDouble:
      return true;
    default:
      return false;
  }
}

std::string Variant::ToText() const {
  switch (GetKind()) {
    case Kind::kEmpty:
      return {};
    case Kind::kNull:
      RaiseStandard(errnum::kInvalidUseOfNull);
    case Kind::kBool:
      return std::get<bool>(value_) ? "True" : "False";
    case Kind::kInt16:
      return std::to_string(std::get<int16_t>(value_));
    case Kind::kInt32:
      return std::to_string(std::get<int32_t>(value_));
    case Kind::kInt64:
      return std::to_string(std::get<int64_t>(value_));
    case Kind::kDouble:
      return NumberText(std::get<double>(value_));
    case Kind::kText:
      return std::get<std::string>(value_);
    case Kind::kBytes: {
      const Bytes& b = std::get<Bytes>(value_);
      return FromAnsi(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
  }
  return {};
}

// Null has to be tested first, since ToText raises for it.
std::string Variant::ToTextOrEmpty() const { return IsNull() ? std::string() : ToText(); }

double Variant::ToDouble() const {
  switch (GetKind()) {
    case Kind::kEmpty:
      return 0;
    case Kind::kNull:
      RaiseStandard(errnum::kInvalidUseOfNull);
    case Kind::kBool:
      // True is -1, not 1, so a sum over true values is negative.
      return std::get<bool>(value_) ? -1 : 0;
    case Kind::kInt16:
      return std::get<int16_t>(value_);
    case Kind::kInt32:
      return std::get<int32_t>(value_);
    case Kind::kInt64:
      // Rounds beyond 2^53: 9007199254740993 becomes 9007199254740992. Use ExactInteger where each
      // digit matters.
      return static_cast<double>(std::get<int64_t>(value_));
    case Kind::kDouble:
      return std::get<double>(value_);
    case Kind::kText:
      return StrictNumber(std::get<std::string>(value_));
    case Kind::kBytes:
      RaiseStandard(errnum::kTypeMismatch);
  }
  return 0;
}

std::optional<int64_t> Variant::ExactInteger() const {
  switch (GetKind()) {
    case Kind::kInt16:
      return std::get<int16_t>(value_);
    case Kind::kInt32:
      return std::get<int32_t>(value_);
    case Kind::kInt64:
      return std::get<int64_t>(value_);
    case Kind::kDouble: {
      // NaN fails the first test because it is unequal to itself; the infinities pass it and are
      // stopped by the range tests. The lower bound, -2^63, is itself accepted.
      double d = std::get<double>(value_);
      // 2^63 is exact as a double; every whole double below it converts exactly.
      if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
      }
      return static_cast<int64_t>(d);
    }
    case Kind::kText:
      return WholeNumber(std::get<std::string>(value_));
    default:
      return std::nullopt;
  }
}

Bytes Variant::ToBytes() const {
  if (IsBytes()) return GetBytes();
  if (IsText()) return Bytes(Text().begin(), Text().end());
  // Null gets its own error, so it is tested before the type mismatch that covers the remaining
  // kinds.
  if (IsNull()) RaiseStandard(errnum::kInvalidUseOfNull);
  RaiseStandard(errnum::kTypeMismatch);
}

}  // namespace pindrel::platform
