#include "payload_test_support.h"

#include <filesystem>

namespace PayloadTest {

void ScratchDir::removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace PayloadTest
