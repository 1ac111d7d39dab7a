// Per-time caches of the preview nodes. A time becomes the key
// floor(t * 10000 + 0.5); each key leads to a content key, and equal contents
// at different times are stored once. Every operation takes the process-wide
// lock of the cache's value type (re-entrant, so a caller may hold it across
// several operations).
#pragma once

#include <kutils/containers/hash_map.h>
#include <kutils/system/locks.h>
#include <kutils/containers/lookup3.h>
#include <kutils/storage/shared_array.h>
#include <kutils/maths/vector.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace KUtils::Klscene::Preview {

inline int32_t timeKey(double time) { return static_cast<int32_t>(std::floor(time * 10000.0 + 0.5)); }

// The lock each cached value type takes, an index into PreviewCacheLocks.
enum class CacheLockKind : int { Int = 0, Transform = 1, IntList = 2, VectorList = 3 };

CriticalSection& cacheLock(CacheLockKind kind);

inline uint32_t contentKey(int32_t value) { return static_cast<uint32_t>(value); }
inline uint32_t contentKey(const TraceTransform& value) {
    // The 4 padding bytes after the matrix are hashed as zero.
    unsigned char bytes[sizeof(TraceTransform)] = {};
    std::memcpy(bytes, &value.m, sizeof(value.m));
    std::memcpy(bytes + offsetof(TraceTransform, offset), value.offset, sizeof(value.offset));
    return hashlittle(bytes, sizeof(bytes), 0);
}
template <class T>
uint32_t contentKey(const SharedArray<T>& list) {
    return hashlittle(list.data(), static_cast<size_t>(list.count()) * sizeof(T), 0);
}

template <class V>
class TimeCache {
public:
    explicit TimeCache(CacheLockKind lock) : _lock(&cacheLock(lock)) {}
    TimeCache(const TimeCache&) = delete;
    TimeCache& operator=(const TimeCache&) = delete;

    CriticalSection& lock() const { return *_lock; }

    bool has(double time) const {
        const CriticalSectionGuard guard(*_lock);
        return _keys.find(timeKey(time)) != _keys.bucketCount();
    }
    // The value stored for the time; an empty value is stored when none was.
    V get(double time) {
        const CriticalSectionGuard guard(*_lock);
        const uint32_t at = _keys.find(timeKey(time));
        if (at == _keys.bucketCount()) {
            store(V{}, time);
            return V{};
        }
        return _values.value(_values.find(_keys.value(at)));
    }
    void store(const V& value, double time) {
        const CriticalSectionGuard guard(*_lock);
        const uint32_t content = contentKey(value);
        _values.insert(content, value);
        const uint32_t at = _keys.insert(timeKey(time), content);
        _keys.value(at) = content;
    }
    void clear() {
        const CriticalSectionGuard guard(*_lock);
        _keys.init(kInitialSize, kMaxLoad, kMinLoad);
        _values.init(kInitialSize, kMaxLoad, kMinLoad);
    }
    // The number of distinct contents held.
    uint32_t contentCount() const {
        const CriticalSectionGuard guard(*_lock);
        return _values.count();
    }

private:
    static constexpr uint32_t kInitialSize = 10;
    static constexpr float kMaxLoad = 0.8f;
    static constexpr float kMinLoad = 0.25f;

    CriticalSection* _lock;
    HashMap<int32_t, uint32_t> _keys{kInitialSize, kMaxLoad, kMinLoad};
    HashMap<uint32_t, V> _values{kInitialSize, kMaxLoad, kMinLoad};
};

using IntCache = TimeCache<int32_t>;
using TransformCache = TimeCache<TraceTransform>;
using IntListCache = TimeCache<SharedArray<int32_t>>;
using VectorListCache = TimeCache<SharedArray<Vector>>;

}  // namespace KUtils::Klscene::Preview
