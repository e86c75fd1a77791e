// How the client-side cursor orders and matches values (Sort, Filter, Find).
#pragma once

#include <string_view>

#include "platform/variant.h"

namespace pindrel::platform::db {

// <0, 0, >0 as `a` sorts before, with or after `b`. Null and Empty sort first; two numbers
// (or a number and a numeric text) compare by value; texts compare ignoring letter case;
// byte arrays byte by byte.
int CompareValues(const Variant& a, const Variant& b);

// Whether `text` matches `pattern`, where '*' and '%' stand for any run of characters;
// letter case is ignored.
bool LikeMatch(std::string_view text, std::string_view pattern);

}  // namespace pindrel::platform::db
