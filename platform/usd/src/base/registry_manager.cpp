#include "pxr/base/tf/registryManager.h"

#include "pxr/base/tf/diagnostic.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

using RegistryFunction = void (*)(void*, void*);

struct Registrations {
    // Held while functions run, so a second subscriber waits for them; a
    // function may subscribe or add again from the same thread.
    std::recursive_mutex mutex;
    std::set<std::string> subscribed;
    std::map<std::string, std::deque<RegistryFunction>> pending;
};

Registrations& TheRegistrations() {
    static Registrations registrations;
    return registrations;
}

}  // namespace

TfRegistryManager& TfRegistryManager::GetInstance() {
    static TfRegistryManager manager;
    return manager;
}

void TfRegistryManager::SubscribeTo(const std::string& keyName) {
    Registrations& r = TheRegistrations();
    const std::lock_guard lock(r.mutex);
    if (!r.subscribed.insert(keyName).second) return;
    // Functions may add more for this key while they run: those run at once.
    std::deque<RegistryFunction> functions;
    functions.swap(r.pending[keyName]);
    r.pending.erase(keyName);
    for (const RegistryFunction function : functions) function(nullptr, nullptr);
}

void Tf_RegistryInitCtor(const char* libraryName) {
    // Nothing here depends on which libraries have loaded; the call stays
    // for code written against USD, where it opens a library's registrations.
    if (!libraryName || !*libraryName) TF_CODING_ERROR("A library registers without a name");
}

void Tf_RegistryInit_Add(const char* libraryName, void (*func)(void*, void*), const char* keyName) {
    if (!func || !keyName) {
        TF_CODING_ERROR("Library '%s' adds a registry function without a function or key",
                        libraryName ? libraryName : "");
        return;
    }
    Registrations& r = TheRegistrations();
    const std::lock_guard lock(r.mutex);
    if (r.subscribed.contains(keyName))
        func(nullptr, nullptr);
    else
        r.pending[keyName].push_back(func);
}

PXR_NAMESPACE_CLOSE_SCOPE
