/*
 * Checks that a scene path becomes a repeatable digest that depends on both the directory and the
 * file name, joined by an underscore.
 */
#include "kldx/livelink/scene_cache_key.h"

#include <gtest/gtest.h>

#include <string>

namespace kldx {
namespace {

// An empty result may have a null pointer, from which a std::string must not be built.
std::string key(const char* path) {
  KUtils::CharString out;
  makeSceneCacheKey(path, out);
  return out.ptr() ? out.ptr() : "";
}

TEST(SceneCacheKey, DigestOfDirectoryAndFileName) {
  // SHA-256 of "/data/scenes_room.klscene", worked out with sha256sum.
  EXPECT_EQ(key("/data/scenes/room.klscene"), "28f573e5a64205367c628f484a8e9d59da7f5ad28f71e1e8235bc60a91bf8771");
  const std::string digest = key("C:/scenes/room.klscene");
  EXPECT_NE(digest, key("C:/scenes/other.klscene"));
  EXPECT_NE(digest, key("C:/other/room.klscene"));
  EXPECT_EQ(digest, key("C:/scenes/room.klscene"));
}

}  // namespace
}  // namespace kldx
