/*
 * Orders values for sorting and matches text against wildcard patterns. CompareValues settles
 * missing values first, then tries numbers through AsNumber, then byte arrays, and falls back to
 * upper-cased text. LikeMatch upper-cases both sides and leaves the search to LikeFrom.
 */
#include "platform/db/value_order.h"

#include <algorithm>

#include "platform/convert.h"

namespace pindrel::platform::db {

namespace {

bool AsNumber(const Variant& v, double& out) {
  if (v.IsNumber()) {
    out = v.ToDouble();
    return true;
  }
  if (v.IsText() && IsNumeric(v.Text())) {
    out = StrictNumber(v.Text());
    return true;
  }
  return false;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

bool LikeFrom(std::string_view t, std::string_view p) {
  // Iterative wildcard match with one back-tracking point.
  size_t ti = 0, pi = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // The last wildcard takes one more character and matching resumes just after it. For "abcbd"
      // and "a*bd" the mismatch at 'c' moves mark from 1 to 2 and then to 3, where "bd" fits.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) ++pi;
  return pi == p.size();
}

}  // namespace

int CompareValues(const Variant& a, const Variant& b) {
  bool a_none = a.IsNull() || a.IsEmpty();
  bool b_none = b.IsNull() || b.IsEmpty();
  if (a_none || b_none) return (a_none ? 0 : 1) - (b_none ? 0 : 1);
  double x = 0, y = 0;
  // At least one side must be a real number: 10 against the text "9" gives 1, while the texts "10"
  // and "9" go on to the text comparison, where "10" sorts first.
  if (AsNumber(a, x) && AsNumber(b, y) && (a.IsNumber() || b.IsNumber())) return Sign(x - y);
  if (a.IsBytes() && b.IsBytes()) {
    const Bytes& p = a.GetBytes();
    const Bytes& q = b.GetBytes();
    return std::lexicographical_compare(p.begin(), p.end(), q.begin(), q.end()) ? -1
                                                                                : (p == q ? 0 : 1);
  }
  return UpperCase(a.ToText()).compare(UpperCase(b.ToText()));
}

bool LikeMatch(std::string_view text, std::string_view pattern) {
  return LikeFrom(UpperCase(text), UpperCase(pattern));
}

}  // namespace pindrel::platform::db
