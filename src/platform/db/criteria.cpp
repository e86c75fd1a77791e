/*
 * Turns a criteria text into a tree of nodes held in one vector, then evaluates that tree against
 * rows. Parse runs a recursive-descent parser: Or calls And, And calls Factor, and Factor returns
 * to Or inside parentheses or reads a clause. Children are stored before the node that joins them,
 * so the root is the last node added. Matches walks down from the root and leaves single clauses
 * to Compare.
 */
#include "platform/db/criteria.h"

#include <cctype>

#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/db/value_order.h"

namespace pindrel::platform::db {

namespace {

[[noreturn]] void RaiseSyntax(std::string_view text, std::string_view why) {
  RaiseDb(dberr::kBadArguments,
          "The criteria \"" + std::string(text) + "\" cannot be read: " + std::string(why));
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

class Criteria::Parser {
 public:
  Parser(std::string_view text, const std::vector<ColumnInfo>& columns, Criteria& out)
      : text_(text), columns_(columns), out_(out) {}

  size_t ParseAll() {
    size_t root = Or();
    Blanks();
    // The grammar stops quietly at the first thing it cannot join, so leftovers must be refused
    // here: "A = 1 B = 2" ends after the first clause and reports position 7, counted from 1.
    if (pos_ < text_.size())
      RaiseSyntax(text_, "unexpected text at position " + std::to_string(pos_ + 1));
    return root;
  }

 private:
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Consumes the word only on a full match; otherwise just the blanks before it are skipped, so
  // the caller can try something else at the same place.
  bool Keyword(std::string_view word) {
    Blanks();
    if (!EqualsNoCase(text_.substr(pos_, word.size()), word)) return false;
    size_t after = pos_ + word.size();
    // The word must end here, or the first two letters of "ORDER" would pass for OR.
    if (after < text_.size() && IsNameChar(text_[after])) return false;
    pos_ = after;
    return true;
  }

  // Shared by both precedence levels: `next` parses the tighter-binding operand. A lone operand is
  // returned without a node of its own, which IsSingleClause relies on. "A = 1 OR B = 2 OR C = 3"
  // stores clauses 0, 1 and 2, then one kOr node 3 with those three children.
  size_t Join(Node::Kind kind, size_t (Parser::*next)(), std::string_view word) {
    size_t first = (this->*next)();
    if (!Keyword(word)) return first;
    Node node;
    node.kind = kind;
    node.children.push_back(first);
    do {
      node.children.push_back((this->*next)());
    } while (Keyword(word));
    // Nodes refer to each other by index because a growing vector may move its elements.
    out_.nodes_.push_back(std::move(node));
    return out_.nodes_.size() - 1;
  }

  size_t Or() { return Join(Node::Kind::kOr, &Parser::And, "OR"); }
  size_t And() { return Join(Node::Kind::kAnd, &Parser::Factor, "AND"); }

  size_t Factor() {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      size_t inner = Or();
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != ')') RaiseSyntax(text_, "missing ')'");
      ++pos_;
      return inner;
    }
    return Clause();
  }

  std::string Name() {
    Blanks();
    // Brackets admit names that IsNameChar would cut short, such as [Order No]. The name ends at
    // the first ']'.
    if (pos_ < text_.size() && text_[pos_] == '[') {
      size_t close = text_.find(']', pos_);
      if (close == std::string_view::npos) RaiseSyntax(text_, "missing ']'");
      std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      return name;
    }
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (start == pos_)
      RaiseSyntax(text_, "a column name is expected at position " + std::to_string(start + 1));
    return std::string(text_.substr(start, pos_ - start));
  }

  Op Operator() {
    Blanks();
    if (Keyword("LIKE")) return Op::kLike;
    // The two-character operators come first; otherwise "<=5" would match "<" and leave "=5" to be
    // read as the value.
    static constexpr struct {
      std::string_view text;
      Op op;
    } kOps[] = {{"<=", Op::kLe}, {">=", Op::kGe}, {"<>", Op::kNe},
                {"=", Op::kEq},  {"<", Op::kLt},  {">", Op::kGt}};
    for (const auto& o : kOps) {
      if (text_.substr(pos_, o.text.size()) == o.text) {
        pos_ += o.text.size();
        return o.op;
      }
    }
    RaiseSyntax(text_, "an operator is expected at position " + std::to_string(pos_ + 1));
  }

  Variant Value() {
    Blanks();
    if (pos_ >= text_.size()) RaiseSyntax(text_, "a value is missing at the end");
    char q = text_[pos_];
    if (q == '\'' || q == '#') {
      std::string value;
      for (++pos_;; ++pos_) {
        if (pos_ >= text_.size()) RaiseSyntax(text_, "an unclosed quote");
        if (text_[pos_] == q) {
          // Inside single quotes a doubled quote stands for one, so 'O''Brien' yields O'Brien.
          // Between # signs there is no such escape, and the content is kept as text too.
          if (q == '\'' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            value += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          return Variant(std::move(value));
        }
        value += text_[pos_];
      }
    }
    // Tested after the quoted forms, so 'NULL' in quotes remains ordinary text.
    if (Keyword("NULL")) return Variant::Null();
    size_t start = pos_;
    // Stopping at ')' leaves the parenthesis for Factor, as in "(A = 5)".
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           text_[pos_] != ')') {
      ++pos_;
    }
    std::string_view number = text_.substr(start, pos_ - start);
    if (!IsNumeric(number)) RaiseSyntax(text_, "\"" + std::string(number) + "\" is no value");
    return Variant(StrictNumber(number));
  }

  size_t Clause() {
    std::string name = Name();
    Node node;
    // The column count marks "not found", as no valid index can equal it. If names repeat, the
    // first column wins.
    node.column = columns_.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (EqualsNoCase(columns_[i].name, name)) {
        node.column = i;
        break;
      }
    }
    if (node.column == columns_.size()) {
      RaiseDb(dberr::kItemNotFound,
              "The criteria name the column \"" + name + "\", which the recordset does not have");
    }
    node.op = Operator();
    node.value = Value();
    if (node.op == Op::kLike && !node.value.IsText())
      RaiseSyntax(text_, "LIKE needs a quoted pattern");
    out_.nodes_.push_back(std::move(node));
    return out_.nodes_.size() - 1;
  }

  std::string_view text_;
  const std::vector<ColumnInfo>& columns_;
  Criteria& out_;
  size_t pos_ = 0;
};

Criteria Criteria::Parse(std::string_view text, const std::vector<ColumnInfo>& columns) {
  Criteria c;
  c.root_ = Parser(text, columns, c).ParseAll();
  return c;
}

bool Criteria::Matches(const std::vector<Variant>& row) const { return Eval(root_, row); }

bool Criteria::Eval(size_t index, const std::vector<Variant>& row) const {
  const Node& node = nodes_[index];
  switch (node.kind) {
    case Node::Kind::kClause:
      // The row must list its values in the column order given to Parse, since the stored index is
      // used unchecked.
      return Compare(node, row[node.column]);
    case Node::Kind::kAnd:
      for (size_t child : node.children) {
        if (!Eval(child, row)) return false;
      }
      return true;
    case Node::Kind::kOr:
      for (size_t child : node.children) {
        if (Eval(child, row)) return true;
      }
      return false;
  }
  return false;
}

bool Criteria::Compare(const Node& clause, const Variant& field) {
  bool field_null = field.IsNull() || field.IsEmpty();
  // Against NULL only = and <> have a meaning, testing for absence or presence; every other
  // operator fails. An Empty field counts as Null.
  if (clause.value.IsNull()) {
    if (clause.op == Op::kEq) return field_null;
    if (clause.op == Op::kNe) return !field_null;
    return false;
  }
  // A null field fails every comparison with a real value, even <>: "A <> 5" does not match a row
  // where A is null.
  if (field_null) return false;
  if (clause.op == Op::kLike) return LikeMatch(field.ToText(), clause.value.Text());
  int c = CompareValues(field, clause.value);
  switch (clause.op) {
    case Op::kEq:
      return c == 0;
    case Op::kNe:
      return c != 0;
    case Op::kLt:
      return c < 0;
    case Op::kGt:
      return c > 0;
    case Op::kLe:
      return c <= 0;
    case Op::kGe:
      return c >= 0;
    case Op::kLike:
      break;
  }
  return false;
}

}  // namespace pindrel::platform::db
