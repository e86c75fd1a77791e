// The criteria texts of Filter and Find: clauses "COL op value" (op one of = < > <= >= <>
// LIKE; value 'text', #date#, a number or NULL) joined by AND / OR, with parentheses; AND
// binds tighter than OR. LIKE takes * or % as wildcards.
#pragma once

#include <string_view>
#include <vector>

#include "platform/db/session.h"
#include "platform/variant.h"

namespace pindrel::platform::db {

class Criteria {
 public:
  // Parses `text` against the recordset's columns (names compared ignoring letter case).
  // Raises dberr::kBadArguments on a malformed text, dberr::kItemNotFound for an unknown
  // column.
  static Criteria Parse(std::string_view text, const std::vector<ColumnInfo>& columns);

  // Whether a row (one value per column) meets the criteria.
  bool Matches(const std::vector<Variant>& row) const;

  // True when the text was one clause, as Find requires.
  bool IsSingleClause() const { return nodes_.size() == 1; }

 private:
  enum class Op { kEq, kNe, kLt, kGt, kLe, kGe, kLike };
  struct Node {
    enum class Kind { kClause, kAnd, kOr } kind = Kind::kClause;
    size_t column = 0;
    Op op = Op::kEq;
    Variant value;
    std::vector<size_t> children;  // for kAnd / kOr: indexes into nodes_
  };
  class Parser;

  bool Eval(size_t node, const std::vector<Variant>& row) const;
  static bool Compare(const Node& clause, const Variant& field);

  std::vector<Node> nodes_;
  size_t root_ = 0;
};

}  // namespace pindrel::platform::db
