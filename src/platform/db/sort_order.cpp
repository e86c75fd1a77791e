/*
 * Resolves a sort text once into column positions with directions, then orders two rows by walking
 * those keys until one differs. The positions refer to the columns given to Parse, so Before must
 * be handed rows of that same layout; it indexes them without a range check.
 */
#include "platform/db/sort_order.h"

#include "platform/convert.h"
#include "platform/db/errors.h"
#include "platform/db/value_order.h"

namespace pindrel::platform::db {

SortOrder SortOrder::Parse(std::string_view text, const std::vector<ColumnInfo>& columns) {
  SortOrder order;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = Trim(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // The step past the end stops the loop after the last item: "A," gives "A", then an empty item
    // that is skipped.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    bool descending = false;
    // Whatever follows the last blank must be a direction, so a column name with a blank needs one
    // written out: "[Order Date] ASC".
    size_t blank = item.find_last_of(' ');
    if (blank != std::string::npos) {
      std::string direction = UpperCase(Trim(item.substr(blank + 1)));
      if (direction != "ASC" && direction != "DESC") {
        RaiseDb(dberr::kBadArguments,
                "The sort direction \"" + direction + "\" is neither ASC nor DESC");
      }
      descending = direction == "DESC";
      item = Trim(item.substr(0, blank));
    }
    if (item.size() > 2 && item.front() == '[' && item.back() == ']')
      item = item.substr(1, item.size() - 2);
    size_t column = columns.size();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (EqualsNoCase(columns[i].name, item)) {
        column = i;
        break;
      }
    }
    if (column == columns.size()) {
      RaiseDb(dberr::kItemNotFound,
              "The sort names the column \"" + item + "\", which the recordset does not have");
    }
    order.keys_.push_back({column, descending});
  }
  return order;
}

bool SortOrder::Before(const std::vector<Variant>& a, const std::vector<Variant>& b) const {
  for (const Key& key : keys_) {
    int c = CompareValues(a[key.column], b[key.column]);
    if (c != 0) return key.descending ? c > 0 : c < 0;
  }
  // Rows equal on every key are not before each other, as std::sort requires of a comparison.
  return false;
}

}  // namespace pindrel::platform::db
