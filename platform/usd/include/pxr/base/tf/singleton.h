// One lazily made instance of a class for the whole process. The class
// befriends TfSingleton<T> and keeps its constructor private; the first
// `GetInstance` makes it, and a thread that arrives during that waits for it.
#pragma once

#include "pxr/pxr.h"

#include <atomic>
#include <mutex>

PXR_NAMESPACE_OPEN_SCOPE

template <class T>
class TfSingleton {
public:
    static T& GetInstance() {
        if (T* instance = _instance.load(std::memory_order_acquire)) return *instance;
        const std::lock_guard hold(_creation);
        if (T* instance = _instance.load(std::memory_order_acquire)) return *instance;
        T* made = new T;
        _instance.store(made, std::memory_order_release);
        return *made;
    }
    static bool CurrentlyExists() { return _instance.load(std::memory_order_acquire) != nullptr; }
    // Destroys the instance; the next `GetInstance` makes a new one.
    static void DeleteInstance() {
        const std::lock_guard hold(_creation);
        delete _instance.exchange(nullptr, std::memory_order_acq_rel);
    }

private:
    static inline std::atomic<T*> _instance{nullptr};
    static inline std::mutex _creation;
};

PXR_NAMESPACE_CLOSE_SCOPE
