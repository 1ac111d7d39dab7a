#pragma once
// Stands in for the manager towards the components that answer the host:
// records what would be sent and what the application would be told.

#include <mutex>
#include <string>
#include <vector>

#include "kldx/livelink/link2/live_link2_roles.h"

namespace kldx::testing {

// Records what would go to the host and what the application is told.
class RecordingSending final : public LiveLinkSending {
 public:
  bool sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message> message) override {
    std::lock_guard lock(m_lock);
    sent.push_back(std::move(message));
    return true;
  }
  bool sendNodeTransform(const std::string& name, const float (&transform)[12]) override {
    transforms.push_back(name + " " + std::to_string(transform[11]));
    return true;
  }
  bool hasRemoteChangeCallback() const override { return callbackSet; }
  void raiseRemoteChange(int event, const char* name, const Variant& value) const override {
    changes.push_back({event, name ? name : "", value});
  }

  size_t sentCount() const {
    std::lock_guard lock(m_lock);
    return sent.size();
  }

  template <class W>
  const auto* last() const {
    using Payload = decltype(W::payload);
    return sent.empty() || sent.back()->code != W::kCode ? static_cast<const Payload*>(nullptr)
                                                         : &static_cast<const W&>(*sent.back()).payload;
  }

  struct Change {
    int event;
    std::string name;
    Variant value;
  };
  bool callbackSet = true;
  std::vector<Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message>> sent;
  std::vector<std::string> transforms;
  mutable std::vector<Change> changes;

 private:
  mutable std::mutex m_lock;
};

}  // namespace kldx::testing
