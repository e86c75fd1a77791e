// The one eviction rule of the backends' statement caches.
#include "platform/db/statement_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace pindrel::platform::db {
namespace {

TEST(StatementCacheTest, DropsTheLeastRecentlyUsed) {
  StatementCache<std::unique_ptr<int>> cache(2);
  cache.Add("SELECT 1", std::make_unique<int>(1));
  cache.Add("SELECT 2", std::make_unique<int>(2));
  ASSERT_NE(cache.Find("SELECT 1"), nullptr);  // now the most recently used
  cache.Add("SELECT 3", std::make_unique<int>(3));
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find("SELECT 2"), nullptr);
  ASSERT_NE(cache.Find("SELECT 3"), nullptr);
  EXPECT_EQ(**cache.Find("SELECT 1"), 1);

  // A text added again replaces what was kept for it; a dropped text is gone.
  cache.Add("SELECT 1", std::make_unique<int>(10));
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(**cache.Find("SELECT 1"), 10);
  cache.Drop("SELECT 1");
  EXPECT_EQ(cache.Find("SELECT 1"), nullptr);
  EXPECT_EQ(cache.Size(), 1u);
}

}  // namespace
}  // namespace pindrel::platform::db
