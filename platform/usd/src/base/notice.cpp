#include "pxr/base/tf/notice.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

struct NoticeRegistration {
    std::type_index type;
    const void* sender;
    std::function<void(const TfNotice&, const void*)> delivery;
};

// Every registration of the process. A recursive lock: listeners may send,
// register or revoke while a delivery runs.
struct NoticeRegistry {
    std::recursive_mutex lock;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, NoticeRegistration> registrations;
};

NoticeRegistry& Notices() {
    static NoticeRegistry registry;
    return registry;
}

}  // namespace

TfNotice::~TfNotice() = default;

TfNotice::Key TfNotice::_Register(std::type_index type, const void* sender, _Delivery delivery) {
    NoticeRegistry& registry = Notices();
    const std::lock_guard hold(registry.lock);
    const std::uint64_t id = ++registry.lastId;
    registry.registrations.emplace(id, NoticeRegistration{type, sender, std::move(delivery)});
    return Key(id);
}

bool TfNotice::Revoke(Key& key) {
    if (!key.IsValid()) return false;
    NoticeRegistry& registry = Notices();
    const std::lock_guard hold(registry.lock);
    const bool revoked = registry.registrations.erase(key._id) != 0;
    key = Key();
    return revoked;
}

std::size_t TfNotice::_Send(std::type_index type, const void* sender, const void* senderObject) const {
    NoticeRegistry& registry = Notices();
    const std::lock_guard hold(registry.lock);
    // The ids first: a listener may revoke itself or others while it runs.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, registration] : registry.registrations)
        if (registration.type == type && registration.sender == sender) ids.push_back(id);
    std::size_t delivered = 0;
    for (const std::uint64_t id : ids) {
        const auto found = registry.registrations.find(id);
        if (found == registry.registrations.end()) continue;
        // A copy: the registration may go while it is called.
        const auto delivery = found->second.delivery;
        delivery(*this, senderObject);
        ++delivered;
    }
    return delivered;
}

PXR_NAMESPACE_CLOSE_SCOPE
