#pragma once
// The resource base through which the renderer core's resource manager loads
// and unloads tiled levels, tiles and klimg buckets.

#include <cstdint>

namespace kelo {
class ResourceManager;
}

namespace KUtils {

// A resource of the renderer core's resource manager: the manager gives it an
// entry when it is registered and calls load and unload with the user data of
// the registration; both answer the bytes taken or given back.
class Resource {
 public:
  Resource() = default;
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  virtual ~Resource() = default;

  virtual int32_t isReloadable() const { return 0; }
  virtual int64_t load(kelo::ResourceManager* manager, int32_t threadIndex, void* userData) {
    (void)manager;
    (void)threadIndex;
    (void)userData;
    return 0;
  }
  virtual int64_t unload(kelo::ResourceManager* manager, int32_t threadIndex, void* userData) {
    (void)manager;
    (void)threadIndex;
    (void)userData;
    return 0;
  }
  virtual void* getManagerEntry() const { return nullptr; }
  virtual void setManagerEntry(void* entry) { setEntryFlag(entry != nullptr); }
  virtual int32_t auxiliaryQuery() const { return 0; }

  int32_t flags() const { return flags_; }

 protected:
  void setEntryFlag(bool attached) { flags_ = attached ? (flags_ | 1) : (flags_ & ~1); }

 private:
  int32_t flags_ = 0;
};

class ManagedResource : public Resource {
 public:
  void* getManagerEntry() const override { return managerEntry_; }
  void setManagerEntry(void* entry) override {
    managerEntry_ = entry;
    setEntryFlag(entry != nullptr);
  }

 private:
  void* managerEntry_ = nullptr;
};

}  // namespace KUtils
