#include "kelo/string_manager.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelo {
namespace {

class DefaultStringManager final : public KUtils::StringManager {
 public:
  KUtils::StringHandle getStringID(const char* text) override {
    if (!text) return {};
    std::lock_guard lock(mutex_);
    auto it = ids_.find(std::string_view(text));
    if (it == ids_.end()) {
      // The deque keeps each text at one address; the map's keys view them.
      const std::string& stored = texts_.emplace_back(text);
      it = ids_.emplace(std::string_view(stored), static_cast<int32_t>(texts_.size())).first;
    }
    return {it->second, 0, texts_[it->second - 1].c_str()};
  }

  const char* getString(int32_t id) const override {
    std::lock_guard lock(mutex_);
    return id >= 1 && id <= static_cast<int32_t>(texts_.size()) ? texts_[id - 1].c_str() : nullptr;
  }

  int32_t getNumStrings() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(texts_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> texts_;  // id i is texts_[i - 1]
  std::unordered_map<std::string_view, int32_t> ids_;
};

}  // namespace

KUtils::StringManager* newDefaultStringManager() { return new DefaultStringManager; }

void deleteDefaultStringManager(KUtils::StringManager* manager) { delete manager; }

}  // namespace kelo
