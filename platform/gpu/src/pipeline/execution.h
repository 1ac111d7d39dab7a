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

#include "device/resource.h"
#include "device/tracked_object.h"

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

// Bytes a buffer copy moves.
struct ByteCopy {
  BYTE* dst;
  const BYTE* src;
  UINT64 size;
};

// Whether no copy of `copies` reads or writes bytes another one writes, so
// that they may move in any order.
bool independentCopies(const std::vector<ByteCopy>& copies);

class Execution {
 public:
  // `objects`: the submission's, in serial order, once each.
  Execution(Device& device, bool copyQueue, std::string listLabel, const std::vector<HeldObject>& objects);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // The submission's object of `serial`; std::out_of_range when it names
  // none.
  template <class T>
  T& object(UINT64 serial) const {
    return *static_cast<T*>(objects_[indexOf(serial)].object);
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
  // Whether the list touched a subresource, and whether its state came from
  // promotion.
  enum class Touch : std::uint8_t { None, Plain, Promoted };

  // The submission's entry of `serial`, or the end.
  std::vector<HeldObject>::const_iterator find(UINT64 serial) const;
  size_t indexOf(UINT64 serial) const;
  // The touch of a subresource, Plain at its first.
  Touch& touchOf(Resource& resource, UINT subresource);
  void useOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES wanted, const char* call);
  void transitionOne(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
  static void runCopies(const ByteCopy* copies, size_t count);

  Device& device_;
  const bool copyQueue_;
  const std::string listLabel_;
  const std::vector<HeldObject>& objects_;
  // Lists touch thousands of buffers, most of them once: a buffer of the
  // submission keeps its touch by the object's index, any other subresource
  // (of a texture, or reached by address) in the map.
  std::vector<Touch> touchedObjects_;
  std::map<std::pair<Resource*, UINT>, Touch> touchedOthers_;
  std::vector<HeldObject> held_;
  std::mutex resolveMutex_;
  // Copies waiting to move, in the list's order.
  std::vector<ByteCopy> copies_;
  std::vector<std::weak_ptr<AccelScene>> scenesBeside_;
};

// Copies bytes, splitting large copies over the thread pool.
void copyBytes(BYTE* dst, const BYTE* src, UINT64 n);

}  // namespace gpu
