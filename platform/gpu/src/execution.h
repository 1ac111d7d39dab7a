#pragma once
// One list running on a queue: the objects it uses, the states it checks and
// changes, and the decay to COMMON once it has run.

#include <map>
#include <string>

#include "resource.h"

namespace gpu {

class Execution {
 public:
  Execution(Device& device, bool copyQueue, std::string listLabel, const std::map<UINT64, TrackedObject*>& objects);

  template <class T>
  T& object(UINT64 serial) const {
    return *static_cast<T*>(objects_.at(serial));
  }
  Device& device() const { return device_; }

  // A use of one subresource (or all) needing `wanted`; promotes from COMMON
  // where the platform does, else reports the state and the call.
  void use(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call);
  void transition(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
  void journal(const std::string& entry);
  // Decays what the list touched, as at the end of an ExecuteCommandLists.
  void finish();

 private:
  void useOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call);
  void transitionOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);

  Device& device_;
  const bool copyQueue_;
  const std::string listLabel_;
  const std::map<UINT64, TrackedObject*>& objects_;
  // Subresources touched, with whether their state came from promotion.
  std::map<Resource*, std::map<UINT, bool>> touched_;
};

// Copies bytes, splitting large copies over the thread pool.
void copyBytes(BYTE* dst, const BYTE* src, UINT64 n);

}  // namespace gpu
