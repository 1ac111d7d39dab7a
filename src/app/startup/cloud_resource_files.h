#pragma once
// The sky's cloud and atmosphere resources as the program's bundle holds
// them, read once at start for the render core's scene.

#include <QByteArray>

#include <array>

#include "kldx/scene/environment/cloud_resources.h"

class CloudResourceFiles {
 public:
  // Reads the seven from the registered bundle; the missing ones are named
  // in one log line.
  static CloudResourceFiles read();

  // Every resource was read.
  bool complete() const;
  // Views of the bytes, valid while this object lives; null where a
  // resource is missing.
  kldx::CloudResourceBlock block() const;

 private:
  std::array<QByteArray, std::tuple_size_v<kldx::CloudResourceBlock>> bytes_;
};
