#pragma once
// One list running on a queue: the objects it uses, the states it checks and
// changes, and the decay to COMMON once it has run.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resource.h"

namespace gpu {

struct AccelScene;
class DescriptorHeap;
class PipelineState;
class StateObject;
class RootSignature;

// A root signature set on a list and the arguments given for its
// parameters.
struct RootArguments {
  struct Value {
    UINT64 table = 0;                       // GPU descriptor handle
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;  // root view
    std::vector<UINT32> constants;
  };
  RootSignature* signature = nullptr;
  std::vector<Value> values;
};

// A render-target or depth view as OMSetRenderTargets read it.
struct TargetBinding {
  UINT64 resource;
  DXGI_FORMAT format;
  UINT mip;
};

// The pipeline state a list has set so far, as the GPU sees it while the
// list runs.
struct BoundState {
  PipelineState* pipeline = nullptr;
  StateObject* rayPipeline = nullptr;
  RootArguments compute;
  RootArguments graphics;
  std::vector<DescriptorHeap*> heaps;
  D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<D3D12_VERTEX_BUFFER_VIEW, 16> vertexBuffers{};
  std::optional<D3D12_INDEX_BUFFER_VIEW> indexBuffer;
  std::vector<D3D12_VIEWPORT> viewports;
  std::vector<D3D12_RECT> scissors;
  std::vector<TargetBinding> renderTargets;
  std::optional<TargetBinding> depthStencil;
};

class Execution {
 public:
  Execution(Device& device, bool copyQueue, std::string listLabel, const std::map<UINT64, TrackedObject*>& objects);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  template <class T>
  T& object(UINT64 serial) const {
    return *static_cast<T*>(objects_.at(serial));
  }
  Device& device() const { return device_; }

  // A use of one subresource (or all) needing `wanted`; promotes from COMMON
  // where the platform does, else reports the state and the call.
  // A use in a writing state marks the resource written unless
  // `keepPristine` (a copy between two pristine resources).
  void use(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call,
           bool keepPristine = false);
  void transition(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
  void journal(const std::string& entry);
  // Whether journal entries are kept, so that a command builds its entry
  // only then.
  bool journaling() const;
  // Copies bytes between buffers. Copies that follow one another move their
  // bytes together, on the thread pool, before the next other command (or
  // `finish`); a copy that reads or writes what an earlier one of the run
  // writes, or writes what it reads, waits for those before it.
  void copyBuffer(Resource& dst, UINT64 dstOffset, Resource& src, UINT64 srcOffset, UINT64 size);
  // Completes the copies waiting to move.
  void settleCopies();
  // Completes the copies, then decays what the list touched, as at the end
  // of an ExecuteCommandLists.
  void finish();
  // Hands the scene of a structure the list placed to the thread pool; the
  // queue waits for it before its next fence is signalled, so that a failed
  // build is reported by the time the list's fence completes.
  void settleBeside(std::shared_ptr<AccelScene> scene);
  // The scenes handed over so far, given up.
  std::vector<std::weak_ptr<AccelScene>> takeScenesBeside() { return std::move(scenesBeside_); }
  // Keeps an object reached through a descriptor or address, with the use
  // taken on it, until the list has run.
  void hold(TrackedObject* object);
  const std::string& listLabel() const { return listLabel_; }
  // Serialises the uses and holds that shaders take on the dispatch's
  // threads as they first reach an array's descriptors.
  std::mutex& resolveMutex() { return resolveMutex_; }
  // The host bytes of [address, address + size) in a live buffer, held
  // until the list has run, with its state checked for `wanted`; null when
  // the range lies in no live buffer. `serial` receives the buffer's.
  BYTE* bufferBytes(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 size, D3D12_RESOURCE_STATES wanted, const char* call,
                    UINT64* serial = nullptr);

  BoundState bound;

 private:
  void useOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call);
  void transitionOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);

  Device& device_;
  const bool copyQueue_;
  const std::string listLabel_;
  const std::map<UINT64, TrackedObject*>& objects_;
  // Subresources touched, with whether their state came from promotion:
  // one entry per subresource, as lists touch thousands of buffers once.
  std::map<std::pair<Resource*, UINT>, bool> touched_;
  std::vector<TrackedObject*> held_;
  std::mutex resolveMutex_;
  struct PendingCopy {
    BYTE* dst;
    const BYTE* src;
    UINT64 size;
  };
  std::vector<PendingCopy> copies_;
  UINT64 copyBytes_ = 0;  // their sum
  // Host byte ranges, merged as they are added. Copies are checked by the
  // bytes they touch, not by resource: placed resources share their heap's.
  class ByteRanges {
   public:
    bool overlaps(const BYTE* begin, UINT64 size) const;
    void add(const BYTE* begin, UINT64 size);
    void clear() { ranges_.clear(); }

   private:
    std::map<std::uintptr_t, std::uintptr_t> ranges_;  // begin to end
  };
  // The bytes the waiting copies write and read.
  ByteRanges copyWrites_;
  ByteRanges copyReads_;
  std::vector<std::weak_ptr<AccelScene>> scenesBeside_;
};

// Copies bytes, splitting large copies over the thread pool.
void copyBytes(BYTE* dst, const BYTE* src, UINT64 n);

}  // namespace gpu
