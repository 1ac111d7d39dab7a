#pragma once
// Test doubles of the objects callers hand to render regions: channel
// callbacks and colour corrections that record how they are called, and
// helpers that build small regions.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kutils/pixels/channel_pixels.h"
#include "kutils/pixels/region_data.h"

namespace RegionTest {

// A channel callback whose values are floats: pages start with `initial` in
// every float, default records hold 100 + kind in every float.
class RecordingChannel : public KUtils::RegionChannelCallback {
 public:
  struct Store {
    int32_t x, y;
    void* pixel;
    KUtils::Fragment* chosen;
    KUtils::Fragment* background;
    float weight;
    int32_t channel;
  };

  RecordingChannel(int32_t type, int32_t alias, std::string name, uint32_t flags = 0, float initial = 0.0f)
      : type_(type), alias_(alias), name_(std::move(name)), flags_(flags), initial_(initial) {}

  void initValues(void* page, int32_t count) override {
    initCounts.push_back(count);
    const size_t floats = static_cast<size_t>(count) * KUtils::channelElementSize(type_) / sizeof(float);
    std::fill_n(static_cast<float*>(page), floats, initial_);
  }
  void writeDefault(void* value, int32_t kind) override {
    defaultKinds.push_back(kind);
    const size_t floats = KUtils::channelElementSize(type_) / sizeof(float);
    std::fill_n(static_cast<float*>(value), floats, 100.0f + static_cast<float>(kind));
  }
  void storePixel(int32_t x, int32_t y, void* pixel, KUtils::Fragment* chosen, KUtils::Fragment* background,
                  float weight, int32_t channel) override {
    stores.push_back({x, y, pixel, chosen, background, weight, channel});
    if (pixel && chosen) std::memcpy(pixel, chosen->record + offsetInRecord, KUtils::channelElementSize(type_));
  }
  int32_t getType() override { return type_; }
  int32_t getAlias() override { return alias_; }
  const char* getName() override { return name_.c_str(); }
  uint32_t getFlags() override { return flags_; }

  std::vector<int32_t> initCounts;
  std::vector<int32_t> defaultKinds;
  std::vector<Store> stores;
  // Where storePixel finds this channel's value in a fragment record.
  int32_t offsetInRecord = 0;

 private:
  int32_t type_;
  int32_t alias_;
  std::string name_;
  uint32_t flags_;
  float initial_;
};

// A colour correction that records its calls and, in apply, adds `offset`
// to the red component.
class RecordingCorrection : public KUtils::ColCor {
 public:
  struct Apply {
    int32_t count, x, y, mode;
    bool withAlphas;
    KUtils::Color first;
    KUtils::Color firstAlpha;
    std::thread::id thread;
  };
  struct Begin {
    int32_t mode, severalThreads, context;
  };

  explicit RecordingCorrection(float offset = 0.0f) : offset_(offset) {}
  virtual ~RecordingCorrection() = default;

  void apply(KUtils::Color* colours, KUtils::Color* alphas, int32_t count, int32_t x, int32_t y,
             int32_t mode) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    applies.push_back({count, x, y, mode, alphas != nullptr, colours[0], alphas ? alphas[0] : KUtils::Color{},
                       std::this_thread::get_id()});
    for (int32_t i = 0; i < count; ++i) colours[i].r += offset_;
  }
  void begin(int32_t mode, int32_t severalThreads, int32_t context) override {
    begins.push_back({mode, severalThreads, context});
  }
  void end(int32_t mode) override { ends.push_back(mode); }

  std::vector<Apply> applies;
  std::vector<Begin> begins;
  std::vector<int32_t> ends;

 private:
  float offset_;
  std::mutex mutex_;
};

// A region's colour-source extension answering `mode` for every channel.
class ColorSource : public KUtils::ColorSourceExtension {
 public:
  explicit ColorSource(int32_t mode) : mode_(mode) {}
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getColorSourceMode(const KUtils::RegionChannel& channel) override {
    seenAlias = channel.alias;
    return mode_;
  }
  int32_t seenAlias = 0;

 private:
  int32_t mode_;
};

// Channel `index` of `region` as an array of T, row stride = region width.
template <class T>
T* pixels(KUtils::KLRegionData& region, int32_t index) {
  return reinterpret_cast<T*>(region.channel(index).storage->page(0));
}

// A region of width x height at (0, 0) with channels of the given types
// (described with setChannel, named "c<i>", alias 1000 + i) and storage.
inline void makeRegion(KUtils::KLRegionData& region, int32_t width, int32_t height, std::vector<int32_t> types,
                       uint32_t channelFlags = 0) {
  region.setChannelCount(static_cast<int32_t>(types.size()));
  for (int32_t i = 0; i < static_cast<int32_t>(types.size()); ++i) {
    region.setChannel(i, types[i], 1000 + i, ("c" + std::to_string(i)).c_str(), channelFlags);
  }
  region.setRect(0, 0, width, height);
  region.allocateStorage();
}

inline KUtils::RegionRect rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {x0, y0, x1, y1, x1 - x0, y1 - y0};
}

}  // namespace RegionTest
