#pragma once
// Per-frame updates of an animated mesh that keeps its topology: new
// positions (and normals) written into the upload copies with the motion as
// velocities, then copied into the merged buffers; or the velocities between
// two states of one mesh.
#include <mutex>

#include "kldx/tasks/kldx_async_task.h"
#include "kutils/storage/shared_array.h"
#include "kutils/maths/vector.h"

namespace kldx {

class BLASWrapper;

class AsyncTask_UpdateBLASVertices final : public AsyncTask {
 public:
  using Vectors = KUtils::SharedArray<KUtils::Vector>;
  AsyncTask_UpdateBLASVertices(BLASWrapper& blas, std::mutex& commandLock, Vectors positions, Vectors normals)
      : blas_(blas), commandLock_(commandLock), positions_(std::move(positions)), normals_(std::move(normals)) {}
  void execute() override;
  void done() override { delete this; }

 private:
  BLASWrapper& blas_;
  std::mutex& commandLock_;  // guards recording on the devices' lists
  Vectors positions_;
  Vectors normals_;
};

class AsyncTask_UpdateBLASVelocities final : public AsyncTask {
 public:
  AsyncTask_UpdateBLASVelocities(BLASWrapper& moving, const BLASWrapper& reference)
      : moving_(moving), reference_(reference) {}
  void execute() override;
  void done() override { delete this; }

 private:
  BLASWrapper& moving_;
  const BLASWrapper& reference_;
};

}  // namespace kldx
