// Direct requests and the supplier interface's requests at once, from
// several threads, over one resolver.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "asset_folder_fixture.h"
#include "assets/asset_path_resolver.h"

namespace {

class AssetPathResolverConcurrency : public assets_test::AssetFolderTest {
 protected:
  kldx::AdvancedPathResolver resolver;
};

TEST_F(AssetPathResolverConcurrency, DirectAndSuppliedRequestsGiveTheSameAnswers) {
  write("scene/a/x/tex.png", "first");
  // This copy matches two trailing folders of W:/y/x/tex.png, the one under a/x only one, so it
  // must win on every request.
  write("scene/b/y/x/tex.png", "second copy");
  write("scene/c/unique.png");
  resolver.attachScene(write("scene/shot.klscene", "{}").c_str(), nullptr);
  std::vector<std::thread> threads;
  std::vector<std::string> answers(8);
  for (size_t t = 0; t < answers.size(); ++t) {
    // t is captured by value because the loop goes on changing it; each thread writes just its own
    // element of answers, so no lock is needed.
    threads.emplace_back([&, t] {
      std::string seen;
      for (int i = 0; i < 20; ++i) {
        KUtils::CharString name(t % 2 ? "W:/y/x/tex.png" : "W:/unique.png");
        // Threads 0, 1, 4 and 5 use the supplier interface and the others ask directly, so both
        // names go through both ways.
        if (t % 4 < 2) {
          resolver.transferAsset(name);
        } else {
          name = resolver.resolve(name.ptr(), nullptr);
        }
        seen = name.ptr();
      }
      answers[t] = seen;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < answers.size(); ++t) {
    EXPECT_EQ(answers[t], at(t % 2 ? "scene/b/y/x/tex.png" : "scene/c/unique.png")) << t;
  }
}

}  // namespace
