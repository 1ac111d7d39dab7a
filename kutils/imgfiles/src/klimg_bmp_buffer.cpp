#include "kutils/imgfiles/klimg_bmp_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>

#include "kelo/resource_manager.h"
#include "kutils/bitmaps/bmp_log.h"
#include "kutils/strings/cstring.h"
#include "kutils/errors/image_error.h"
#include "kutils/imgfiles/image_dispatch.h"
#include "kutils/imgfiles/klimg_image.h"
#include "kutils/klimg/klimg_format.h"
#include "kutils/threads/thread_pool.h"

namespace KUtils {

namespace {

constexpr int32_t kBucketSide = 128;
// A bucket larger than this is a damaged file, not a texture.
constexpr int64_t kMaxBucketPixels = int64_t{4096} * 4096;

int32_t componentsOf(uint32_t tagType) {
  switch (tagType) {
    case klimg::kChannel3F: return 3;
    case klimg::kChannel2F: return 2;
    case klimg::kChannel4F: return 4;
    default: return 1;
  }
}

// A temporary file beside `path` with the permission bits of `like`: made
// under a name nobody can predict, exclusively, never through a link planted
// in its place. Its descriptor (-1 on failure) and its name in `name`.
int createTemporary(const std::string& path, const char* like, std::string& name) {
  name = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::stat(like, &info) == 0) (void)::fchmod(fd, info.st_mode & 0666);
  return fd;
}

// Copies the whole file `from` into the descriptor `to`.
bool copyInto(const char* from, int to) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = n > 0;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t written = ::write(to, buffer + done, static_cast<size_t>(n - done));
      ok = written > 0;
      done += ok ? written : 0;
    }
  }
  ::close(in);
  return ok;
}

// One line naming a file, to the bitmap log when there is one.
void logLine(BmpLog* log, int32_t level, const char* format, const char* fileName) {
  if (!log) return;
  char text[1024];
  std::snprintf(text, sizeof text, format, fileName);
  log->write(level, text);
}

// Copies one channel tag's pixels as floats when the tag holds exactly the
// expected number of values. The storage is sized from data already read
// from the file, never from the header alone, so a header claiming a huge
// bucket costs nothing.
class TagReader : public RIFileCallback {
 public:
  TagReader(std::vector<float>& out, int64_t expected) : out_(out), expected_(expected) {}
  bool setImageData(MBVTable& data, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {
    const int64_t values = int64_t{count} * data.elementSize() / 4;
    if (count <= 0 || values != expected_) return true;  // stays empty
    out_.resize(static_cast<size_t>(values));
    data.read(0, count, out_.data());
    return true;
  }

 private:
  std::vector<float>& out_;
  const int64_t expected_;
};

// Whether a tag at (x, y) of w x h pixels fills part of one bucket of a
// width x height image cut into buckets of bucketWidth x bucketHeight.
bool fitsOneBucket(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int32_t width, int32_t height, int32_t bucketWidth,
                   int32_t bucketHeight) {
  const auto bw = static_cast<uint32_t>(bucketWidth), bh = static_cast<uint32_t>(bucketHeight);
  return x < static_cast<uint32_t>(width) && y < static_cast<uint32_t>(height) && w != 0 && h != 0 && w <= bw && h <= bh &&
         x % bw + w <= bw && y % bh + h <= bh;
}

// Integer samples arrive as their bits in floats.
void integersToFloats(std::vector<float>& values) {
  for (float& v : values) v = static_cast<float>(std::bit_cast<int32_t>(v));
}

// Up to three components of the pixel at image position (px, py) from a
// block at (x, y) of width x height pixels of `components` floats: `out`
// stays as it is outside the block and takes zeros from a block without data.
void readBlockPixel(const std::vector<float>& data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t components,
                    int32_t px, int32_t py, float out[3]) {
  const int64_t lx = int64_t{px} - x, ly = int64_t{py} - y;
  if (lx < 0 || ly < 0 || lx >= width || ly >= height) return;
  if (data.empty()) {
    std::fill_n(out, 3, 0.0f);
    return;
  }
  const float* p = &data[static_cast<size_t>((ly * width + lx) * components)];
  for (int c = 0; c < 3; ++c) out[c] = p[std::min(c, components - 1)];
}

}  // namespace

// One channel tag of one bucket, loaded while the resource manager keeps it.
class KLImgBmpBuffer::Bucket : public Resource {
 public:
  Bucket(KLImgBmpBuffer& owner, int32_t tag, const klimg::TagHeader& header)
      : owner_(owner),
        tag_(tag),
        integer_(header.type == klimg::kChannel1I),
        x(static_cast<int32_t>(header.p[1])),
        y(static_cast<int32_t>(header.p[2])),
        width(static_cast<int32_t>(header.p[3])),
        height(static_cast<int32_t>(header.p[4])),
        components(componentsOf(header.type)) {}

  int64_t load(kelo::ResourceManager*, int32_t, void*) override {
    // Unreadable data stays empty and reads as zeros.
    std::vector<float> values;
    {
      std::lock_guard<std::mutex> lock(owner_.fileMutex_);
      TagReader reader(values, int64_t{width} * height * components);
      if (owner_.file_.ParseOneTag(tag_, reader)) values.clear();
    }
    if (integer_) integersToFloats(values);
    data_ = std::move(values);
    return static_cast<int64_t>(data_.size() * sizeof(float));
  }
  int64_t unload(kelo::ResourceManager*, int32_t, void*) override {
    const auto bytes = static_cast<int64_t>(data_.size() * sizeof(float));
    std::vector<float>().swap(data_);
    return bytes;
  }

  // Up to three components of the pixel at image position (px, py).
  void read(int32_t px, int32_t py, float out[3]) const { readBlockPixel(data_, x, y, width, height, components, px, py, out); }
  // Whether a tag at (tx, ty) of tw x th pixels may be this bucket's own.
  bool matches(int32_t tx, int32_t ty, int32_t tw, int32_t th) const { return tx == x && ty == y && tw == width && th == height; }
  // Makes the tag's values what a load keeps: nothing unless they fill the
  // bucket, integers as floats.
  void prepare(std::vector<float>& values) const {
    if (static_cast<int64_t>(values.size()) != int64_t{width} * height * components) values.clear();
    else if (integer_) integersToFloats(values);
  }

 private:
  KLImgBmpBuffer& owner_;
  const int32_t tag_;
  const bool integer_;
  std::vector<float> data_;

 public:
  const int32_t x, y, width, height, components;
};

// Level 0's colour and alpha tags of the bucket rows from `top` to `bottom`,
// as the threaded reader's workers inflate them, written into arrays of
// those rows (3 floats of colour and 1 of alpha a pixel) as pixel() reads
// them. A cell's first tag of a channel writes;
// a cell given none, several, or one its grid does not hold is left to
// pixel(), as which of several tags the grid holds is not known here.
class KLImgBmpBuffer::LevelReader : public RIFileCallback {
 public:
  LevelReader(const KLImgBmpBuffer& owner, int32_t top, int32_t bottom, std::vector<float>& colour, std::vector<float>& alpha)
      : owner_(owner),
        top_(top),
        bottom_(bottom),
        grids_{&owner.levels_[0].colour, owner.hasAlpha_ ? &owner.levels_[0].alpha : nullptr},
        channels_{owner.colourChannel_, owner.hasAlpha_ ? owner.alphaChannel_ : -1},
        colour_(colour),
        alpha_(alpha) {
    const auto cells = static_cast<size_t>(grids_[0]->across * grids_[0]->down);
    for (auto& counts : tags_) counts = std::make_unique<std::atomic<int32_t>[]>(cells);
  }

  int32_t parseTag(const klimg::TagHeader& h) override {
    const auto channel = static_cast<int32_t>(h.p[7]);
    const bool wanted = klimg::isChannelTag(h.type) && h.p[6] == 0 && inBand(h.p[2]) &&
                        (channel == channels_[0] || (channels_[1] >= 0 && channel == channels_[1]));
    return wanted ? 1 : -1;
  }

  bool setImageData(MBVTable& data, int32_t count, int32_t channel, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t,
                    int32_t level) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.insert(std::this_thread::get_id());
    }
    const Grid& grid = *grids_[0];
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    if (level != 0 || !fitsOneBucket(ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), owner_.width_, owner_.height_,
                                     grid.bucketWidth, grid.bucketHeight) ||
        !inBand(uy))
      return true;
    const int64_t cell =
        int64_t{uy / static_cast<uint32_t>(grid.bucketHeight)} * grid.across + ux / static_cast<uint32_t>(grid.bucketWidth);
    for (int which = 0; which < 2; ++which) {
      if (!grids_[which] || channel != channels_[which]) continue;
      std::atomic<int32_t>& tags = tags_[which][static_cast<size_t>(cell)];
      const auto found = grids_[which]->buckets.find(cell);
      if (found == grids_[which]->buckets.end() || !found->second->matches(x, y, w, h)) {
        tags += 2;
        continue;
      }
      if (++tags != 1) continue;
      // Whole floats only; the bucket checks their count.
      std::vector<float> values;
      const int64_t bytes = int64_t{count} * data.elementSize();
      if (count > 0 && bytes % 4 == 0) {
        values.resize(static_cast<size_t>(bytes / 4));
        data.read(0, count, values.data());
      }
      const Bucket& b = *found->second;
      b.prepare(values);
      for (int32_t py = y; py < y + h; ++py)
        for (int32_t px = x; px < x + w; ++px) {
          const size_t i = static_cast<size_t>(py - top_) * static_cast<size_t>(owner_.width_) + static_cast<size_t>(px);
          float out[3] = {0, 0, 0};
          if (which == 1) std::fill_n(out, 3, 1.0f);
          readBlockPixel(values, b.x, b.y, b.width, b.height, b.components, px, py, out);
          if (which == 0) std::copy_n(out, 3, &colour_[i * 3]);
          else alpha_[i] = (out[0] + out[1] + out[2]) / 3.0f;
        }
    }
    return true;
  }

  // Whether the cell's pixels were all written from its own tags.
  bool written(int64_t cell) const {
    for (int which = 0; which < 2; ++which)
      if (grids_[which] && tags_[which][static_cast<size_t>(cell)].load() != 1) return false;
    return true;
  }
  // The threads other than `caller` that delivered tags.
  int32_t workersBesides(std::thread::id caller) const {
    return static_cast<int32_t>(threads_.size()) - static_cast<int32_t>(threads_.count(caller));
  }

 private:
  // Whether a tag starting at row `y` lies in the band; a tag fits one
  // bucket, and the band holds whole bucket rows.
  bool inBand(uint32_t y) const { return y >= static_cast<uint32_t>(top_) && y < static_cast<uint32_t>(bottom_); }

  const KLImgBmpBuffer& owner_;
  const int32_t top_, bottom_;
  const Grid* const grids_[2];
  const int32_t channels_[2];
  std::vector<float>& colour_;
  std::vector<float>& alpha_;
  std::unique_ptr<std::atomic<int32_t>[]> tags_[2];
  std::mutex mutex_;
  std::unordered_set<std::thread::id> threads_;
};

KLImgBmpBuffer::KLImgBmpBuffer(kelo::ResourceManager* manager, ThreadManager* threads, bool writeMipLevels)
    : writeMipLevels_(writeMipLevels), manager_(manager), threads_(threads) {}

KLImgBmpBuffer::~KLImgBmpBuffer() { freeMem(); }

KLImgBmpBuffer* createKLImgBmpBuffer(kelo::ResourceManager* manager, ThreadManager* threads, bool writeMipLevels) {
  return new (std::nothrow) KLImgBmpBuffer(manager, threads, writeMipLevels);
}

KLImgBmpBuffer::Bucket* KLImgBmpBuffer::Grid::at(int32_t x, int32_t y) const {
  if (bucketWidth <= 0 || bucketHeight <= 0) return nullptr;
  const auto found = buckets.find(int64_t{y / bucketHeight} * across + x / bucketWidth);
  return found == buckets.end() ? nullptr : found->second.get();
}

int32_t KLImgBmpBuffer::threadIndex() const { return threads_ ? std::max(threads_->getCurrentThreadIndex(), 0) : 0; }

void KLImgBmpBuffer::releaseGrids() {
  const int32_t thread = threadIndex();
  for (Level& level : levels_) {
    for (Grid* grid : {&level.colour, &level.alpha}) {
      for (auto& [cell, bucket] : grid->buckets) manager_->unregisterResource(thread, bucket.get());
      *grid = Grid{};
    }
    level.width = level.height = 0;
  }
}

void KLImgBmpBuffer::freeMem() {
  releaseGrids();
  closeFile();
  loaded_ = mipsReady_ = hasAlpha_ = false;
  levelReadWorkers_ = 0;
  width_ = height_ = -1;
  levelCount_ = 0;
}

bool KLImgBmpBuffer::openFile() {
  return !file_.Open(path_.c_str(), nullptr) && !file_.ReadInfoTags(nullptr);
}

void KLImgBmpBuffer::closeFile() { (void)file_.Close(); }

ErrorCode KLImgBmpBuffer::loadFromMemory(const void*, int32_t, int32_t, int32_t) {
  return imageErrorToErrorCode(kImgErrUnsupported);
}

void KLImgBmpBuffer::getColorRange(AColor& min, AColor& max) const {
  min = AColor{{FLT_MAX, FLT_MAX, FLT_MAX}, FLT_MAX};
  max = AColor{{-FLT_MAX, -FLT_MAX, -FLT_MAX}, -FLT_MAX};
}

void KLImgBmpBuffer::findChannels() { findKLImgChannels(file_, colourChannel_, alphaChannel_); }

bool KLImgBmpBuffer::setUpGrid(Grid& grid, int32_t channel, int32_t level, int32_t width, int32_t height,
                               int32_t bucketWidth, int32_t bucketHeight) {
  const int32_t thread = threadIndex();
  manager_->beginGroup(thread, 0, 0);
  auto matches = [&](const klimg::TagHeader& h) {
    return klimg::isChannelTag(h.type) && static_cast<int32_t>(h.p[7]) == channel && static_cast<int32_t>(h.p[6]) == level;
  };
  if (bucketWidth <= 0) {
    for (int32_t i = 0; i < file_.tagCount(); ++i) {
      const klimg::TagHeader& h = file_.getTagInfo(i)->header;
      if (matches(h) && h.p[1] < static_cast<uint32_t>(width) && h.p[2] < static_cast<uint32_t>(height)) {
        bucketWidth = static_cast<int32_t>(h.p[3]);
        bucketHeight = static_cast<int32_t>(h.p[4]);
        break;
      }
    }
  }
  if (bucketWidth <= 0 || bucketHeight <= 0 || int64_t{bucketWidth} * bucketHeight > kMaxBucketPixels) {
    manager_->endGroup(thread);
    return false;
  }
  grid.bucketWidth = bucketWidth;
  grid.bucketHeight = bucketHeight;
  grid.across = (int64_t{width} + bucketWidth - 1) / bucketWidth;
  grid.down = (int64_t{height} + bucketHeight - 1) / bucketHeight;
  for (int32_t i = 0; i < file_.tagCount(); ++i) {
    const klimg::TagHeader& h = file_.getTagInfo(i)->header;
    if (!matches(h)) continue;
    const uint32_t x = h.p[1], y = h.p[2];
    // Only tags that fill part of one bucket are used.
    if (!fitsOneBucket(x, y, h.p[3], h.p[4], width, height, bucketWidth, bucketHeight)) continue;
    auto& slot = grid.buckets[int64_t{y / bucketHeight} * grid.across + x / bucketWidth];
    if (slot) manager_->unregisterResource(thread, slot.get());
    slot = std::make_unique<Bucket>(*this, i, h);
    manager_->registerResource(thread, slot.get(), nullptr);
  }
  manager_->endGroup(thread);
  return true;
}

ErrorCode KLImgBmpBuffer::load(const char* fileName, const char*, const char*, BmpLog* log, int32_t) {
  freeMem();
  if (!fileName) return imageErrorToErrorCode(kImgErrOpen);
  // Buckets are only read through a resource manager.
  if (!manager_) return ErrorCode("KLImgBmpBuffer::load", kImgErrInternal, "no resource manager");
  char magic[4] = {};
  if (FILE* f = std::fopen(fileName, "rb")) {
    if (std::fread(magic, 1, 4, f) != 4) std::memset(magic, 0, 4);
    std::fclose(f);
  }
  if (std::memcmp(magic, klimg::kMagic, 4) == 0) {
    path_ = std::string(fileName).substr(0, 511);
  } else {
    char name[512];
    ErrorCode converted;
    if (convertToKLImg(fileName, converted, name, sizeof name)) return converted;
    path_ = name;
  }
  if (file_.Open(path_.c_str(), nullptr)) {
    closeFile();
    logLine(log, BmpLog::kWarning, "[KLImgBmpBuffer::load] Cannot open file \"%s\"\n", fileName);
    return imageErrorToErrorCode(kImgErrOpen);
  }
  if (file_.ReadInfoTags(nullptr)) {
    closeFile();
    ErrorCode error("KLImgBmpBuffer::load", kImgErrRead, "Cannot read file \"%s\"\n", fileName);
    if (log) {
      char text[1024];
      error.getErrorText(text, sizeof text);
      log->write(BmpLog::kWarning, text);
    }
    return error;
  }
  const int32_t resolution = file_.findTag(klimg::kResolution, 0);
  const klimg::TagHeader* r = resolution >= 0 ? &file_.getTagInfo(resolution)->header : nullptr;
  if (!r || static_cast<int32_t>(r->p[0]) <= 0 || static_cast<int32_t>(r->p[1]) <= 0) {
    closeFile();
    logLine(log, BmpLog::kWarning, "[KLImgBmpBuffer::load] Cannot read resolution from file \"%s\"\n", fileName);
    return imageErrorToErrorCode(kImgErrRead);
  }
  findChannels();
  if (colourChannel_ < 0) {
    closeFile();
    logLine(log, BmpLog::kWarning, "[KLImgBmpBuffer::load] No color information in file \"%s\"\n", fileName);
    return imageErrorToErrorCode(kImgErrFormat);
  }
  // A file without alpha reads alpha 1.
  hasAlpha_ = alphaChannel_ >= 0;
  if (!hasAlpha_) logLine(log, BmpLog::kInfo, "[KLImgBmpBuffer::load] No alpha information in file \"%s\"\n", fileName);
  width_ = static_cast<int32_t>(r->p[0]);
  height_ = static_cast<int32_t>(r->p[1]);
  Level& base = levels_[0];
  base.width = width_;
  base.height = height_;
  if (!setUpGrid(base.colour, colourChannel_, 0, width_, height_, 0, 0)) {
    freeMem();
    return imageErrorToErrorCode(kImgErrFormat);
  }
  if (hasAlpha_ && !setUpGrid(base.alpha, alphaChannel_, 0, width_, height_, base.colour.bucketWidth, base.colour.bucketHeight))
    hasAlpha_ = false;
  levelCount_ = 1;
  loaded_ = true;
  return {};
}

AColor KLImgBmpBuffer::pixel(int32_t level, int32_t x, int32_t y) const {
  const Level& l = levels_[static_cast<size_t>(level)];
  x = std::clamp(x, 0, l.width - 1);
  y = std::clamp(y, 0, l.height - 1);
  const int32_t thread = threadIndex();
  auto fetch = [&](const Grid& grid, float out[3]) {
    Bucket* bucket = grid.at(x, y);
    if (!bucket || !manager_->acquire(thread, bucket)) return false;
    bucket->read(x, y, out);
    manager_->release(thread, bucket, 0);
    return true;
  };
  float colour[3] = {0, 0, 0}, alpha[3] = {1, 1, 1};
  fetch(l.colour, colour);
  if (hasAlpha_ && !fetch(l.alpha, alpha)) alpha[0] = alpha[1] = alpha[2] = 0;
  return AColor{{colour[0], colour[1], colour[2]}, (alpha[0] + alpha[1] + alpha[2]) / 3.0f};
}

namespace {

// The rules at an image edge: one step outside snaps back in; further out
// wraps or, without wrapping, answers "outside".
bool edge(int64_t& v, int32_t size, bool wrap) {
  if (v == -1) v = 0;
  else if (v == size) v = size - 1;
  else if (v < 0 || v >= size) {
    if (!wrap) return false;
    v %= size;
    if (v < 0) v += size;
  }
  return true;
}

bool wrapsU(int32_t mode) { return mode == 1 || mode == 2; }
bool wrapsV(int32_t mode) { return mode == 1 || mode == 3; }

}  // namespace

AColor KLImgBmpBuffer::lookupNearest(const Vector2& uv, int32_t wrapMode) const {
  if (!loaded_) return notLoaded();
  auto x = static_cast<int64_t>(std::floor(static_cast<double>(uv.x) * width_));
  auto y = static_cast<int64_t>(std::floor(height_ - static_cast<double>(uv.y) * height_));
  if (!edge(x, width_, wrapsU(wrapMode)) || !edge(y, height_, wrapsV(wrapMode))) return AColor{};
  return pixel(0, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

AColor KLImgBmpBuffer::bilinear(int32_t level, float u, float v, int32_t wrapMode) const {
  const Level& l = levels_[static_cast<size_t>(level)];
  if (wrapsU(wrapMode)) u -= std::floor(u);
  if (wrapsV(wrapMode)) v -= std::floor(v);
  const double x = static_cast<double>(u) * l.width - 0.5, y = (1.0 - v) * l.height - 0.5;
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  if (!std::isfinite(fx0) || !std::isfinite(fy0) || std::fabs(fx0) > 1e15 || std::fabs(fy0) > 1e15) return AColor{};
  auto x0 = static_cast<int64_t>(fx0), y0 = static_cast<int64_t>(fy0);
  if (!edge(x0, l.width, wrapsU(wrapMode)) || !edge(y0, l.height, wrapsV(wrapMode))) return AColor{};
  const double fx = x - fx0, fy = y - fy0;
  const auto px = static_cast<int32_t>(x0), py = static_cast<int32_t>(y0);
  const AColor p00 = pixel(level, px, py), p10 = pixel(level, px + 1, py), p01 = pixel(level, px, py + 1),
               p11 = pixel(level, px + 1, py + 1);
  auto mix = [&](float a, float b, float c, float d) {
    return static_cast<float>(a + (b - a) * fx + (c - a) * fy + (double{a} + d - b - c) * fx * fy);
  };
  return AColor{{mix(p00.color.r, p10.color.r, p01.color.r, p11.color.r), mix(p00.color.g, p10.color.g, p01.color.g, p11.color.g),
                 mix(p00.color.b, p10.color.b, p01.color.b, p11.color.b)},
                mix(p00.alpha, p10.alpha, p01.alpha, p11.alpha)};
}

AColor KLImgBmpBuffer::lookupBilinear(const Vector2& uv, int32_t wrapMode) const {
  return loaded_ ? bilinear(0, uv.x, uv.y, wrapMode) : notLoaded();
}

AColor KLImgBmpBuffer::lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const {
  if (!loaded_) return notLoaded();
  if (!mipsReady_) return bilinear(0, uv.x, uv.y, wrapMode);
  double s = std::sqrt((static_cast<double>(height_) * boxSize.y) * (static_cast<double>(width_) * boxSize.x));
  s = std::clamp(std::isnan(s) ? 1.0 : s, 1.0, std::ldexp(1.0, levelCount_ + 1));
  int32_t k = 0;
  while (k + 2 < levelCount_ && std::ldexp(1.0, k + 1) <= s) ++k;
  const double step = std::ldexp(1.0, k);
  const auto t = static_cast<float>(std::min((s - step) / step, 1.0));
  const AColor a = bilinear(k, uv.x, uv.y, wrapMode), b = bilinear(k + 1, uv.x, uv.y, wrapMode);
  auto lerp = [t](float p, float q) { return p + (q - p) * t; };
  return AColor{{lerp(a.color.r, b.color.r), lerp(a.color.g, b.color.g), lerp(a.color.b, b.color.b)}, lerp(a.alpha, b.alpha)};
}

bool KLImgBmpBuffer::registerStoredLevels() {
  const Level& base = levels_[0];
  for (int32_t l = 1; l < levelCount_; ++l) {
    Level& level = levels_[static_cast<size_t>(l)];
    const bool complete =
        setUpGrid(level.colour, colourChannel_, l, level.width, level.height, base.colour.bucketWidth, base.colour.bucketHeight) &&
        level.colour.complete() &&
        (!hasAlpha_ || (setUpGrid(level.alpha, alphaChannel_, l, level.width, level.height, base.colour.bucketWidth,
                                  base.colour.bucketHeight) &&
                        level.alpha.complete()));
    if (!complete) {
      const int32_t thread = threadIndex();
      for (int32_t m = 1; m < levelCount_; ++m)
        for (Grid* grid : {&levels_[static_cast<size_t>(m)].colour, &levels_[static_cast<size_t>(m)].alpha}) {
          for (auto& [cell, bucket] : grid->buckets) manager_->unregisterResource(thread, bucket.get());
          grid->buckets.clear();
        }
      return false;
    }
  }
  return true;
}

namespace {

// Rows `from` to `to` of a level `width` wide, each pixel the mean of the
// 2 x 2 pixels `above(x, y)` of the level above (wrapping past its last
// row and column), into the level's arrays of 3 and 1 floats a pixel.
template <class Above>
void averageRows(const Above& above, int32_t aboveWidth, int32_t aboveHeight, int32_t width, int32_t from, int32_t to,
                 std::vector<float>& colour, std::vector<float>& alpha) {
  for (int32_t y = from; y < to; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int32_t x0 = 2 * x, y0 = 2 * y;
      const int32_t x1 = x0 + 1 >= aboveWidth ? 0 : x0 + 1, y1 = y0 + 1 >= aboveHeight ? 0 : y0 + 1;
      const AColor a = above(x0, y0), b = above(x1, y0), c = above(x0, y1), d = above(x1, y1);
      const size_t i = static_cast<size_t>(y) * width + x;
      colour[i * 3] = (a.color.r + b.color.r + c.color.r + d.color.r) * 0.25f;
      colour[i * 3 + 1] = (a.color.g + b.color.g + c.color.g + d.color.g) * 0.25f;
      colour[i * 3 + 2] = (a.color.b + b.color.b + c.color.b + d.color.b) * 0.25f;
      alpha[i] = (a.alpha + b.alpha + c.alpha + d.alpha) * 0.25f;
    }
}

}  // namespace

// The band's tags are read by the threaded reader, inflated on the workers
// of the buffer's thread manager; what they do not give, or the whole band
// when the read fails, is read through pixel().
void KLImgBmpBuffer::readLevelZeroRows(int32_t top, int32_t bottom, std::vector<float>& colour, std::vector<float>& alpha) {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(bottom - top);
  // What pixel() answers where a bucket's tag does not reach.
  colour.assign(pixels * 3, 0.0f);
  alpha.assign(pixels, 1.0f);
  LevelReader reader(*this, top, bottom, colour, alpha);
  bool read = false;
  {
    RIFileMT file(threads_, 0);
    read = !file.Open(path_.c_str(), nullptr) && !file.ParseFile(reader, 0);
    (void)file.Close();
  }
  levelReadWorkers_ = std::max(levelReadWorkers_, reader.workersBesides(std::this_thread::get_id()));
  const Grid& grid = levels_[0].colour;
  for (int64_t cy = top / grid.bucketHeight; cy <= (bottom - 1) / grid.bucketHeight; ++cy)
    for (int64_t cx = 0; cx < grid.across; ++cx) {
      if (read && reader.written(cy * grid.across + cx)) continue;
      const auto x0 = static_cast<int32_t>(cx * grid.bucketWidth), y0 = static_cast<int32_t>(cy * grid.bucketHeight);
      const int32_t x1 = std::min(width_, x0 + grid.bucketWidth), y1 = std::min(bottom, y0 + grid.bucketHeight);
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
          const size_t i = static_cast<size_t>(y - top) * static_cast<size_t>(width_) + static_cast<size_t>(x);
          const AColor p = pixel(0, x, y);
          colour[i * 3] = p.color.r, colour[i * 3 + 1] = p.color.g, colour[i * 3 + 2] = p.color.b;
          alpha[i] = p.alpha;
        }
    }
}

// Level 0 is read a band of bucket rows at a time (an even number of rows,
// so each band gives whole rows of level 1); only its first row is kept
// beyond its band, for the last row's wrap.
void KLImgBmpBuffer::averageLevelZero(std::vector<float>& colour, std::vector<float>& alpha) {
  const Level& level = levels_[1];
  colour.assign(static_cast<size_t>(level.width) * level.height * 3, 0.0f);
  alpha.assign(static_cast<size_t>(level.width) * level.height, 0.0f);
  const int32_t bucketHeight = levels_[0].colour.bucketHeight;
  const int32_t band = bucketHeight % 2 == 0 ? bucketHeight : 2 * bucketHeight;
  const auto width = static_cast<size_t>(width_);
  std::vector<float> bandColour, bandAlpha, firstColour, firstAlpha;
  levelReadWorkers_ = 0;
  for (int32_t top = 0; top < height_; top += band) {
    const int32_t bottom = std::min(height_, top + band);
    readLevelZeroRows(top, bottom, bandColour, bandAlpha);
    if (top == 0) {
      firstColour.assign(bandColour.begin(), bandColour.begin() + static_cast<std::ptrdiff_t>(width * 3));
      firstAlpha.assign(bandAlpha.begin(), bandAlpha.begin() + static_cast<std::ptrdiff_t>(width));
    }
    auto at = [&](int32_t x, int32_t y) -> AColor {
      // A row above the band is the first row, wrapped to.
      const bool inBand = y >= top;
      const size_t i = (inBand ? static_cast<size_t>(y - top) * width : 0) + static_cast<size_t>(x);
      const float* c = inBand ? &bandColour[i * 3] : &firstColour[i * 3];
      return AColor{{c[0], c[1], c[2]}, inBand ? bandAlpha[i] : firstAlpha[i]};
    };
    averageRows(at, width_, height_, level.width, top / 2, (bottom + 1) / 2, colour, alpha);
  }
}

// Each level's pixel is the mean of 2 x 2 pixels of the level above it
// (wrapping past its last row and column); the levels are appended to a
// copy of the file that replaces it once complete.
bool KLImgBmpBuffer::appendMipLevels() {
  // Only an image the file fully holds is worth its levels (and a damaged
  // size in a small file builds none).
  if (!levels_[0].colour.complete() || (hasAlpha_ && !levels_[0].alpha.complete())) return false;
  std::string temporary;
  const int copy = createTemporary(path_, path_.c_str(), temporary);
  if (copy < 0) return false;
  const bool copied = copyInto(path_.c_str(), copy);
  std::error_code error;
  if (::close(copy) != 0 || !copied) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  RIFile out;
  bool ok = !out.OpenForUpdate(temporary.c_str(), nullptr) && !out.ReadInfoTags(nullptr);
  const Grid& base = levels_[0].colour;
  std::vector<float> colour, alpha;  // the level being written, 3 floats and 1 float a pixel
  if (ok) averageLevelZero(colour, alpha);
  for (int32_t l = 1; ok && l < levelCount_; ++l) {
    const Level& above = levels_[static_cast<size_t>(l - 1)];
    const Level& level = levels_[static_cast<size_t>(l)];
    if (l > 1) {
      std::vector<float> nextColour(static_cast<size_t>(level.width) * level.height * 3);
      std::vector<float> nextAlpha(static_cast<size_t>(level.width) * level.height);
      auto at = [&](int32_t x, int32_t y) -> AColor {
        const size_t i = static_cast<size_t>(y) * above.width + x;
        return AColor{{colour[i * 3], colour[i * 3 + 1], colour[i * 3 + 2]}, alpha[i]};
      };
      averageRows(at, above.width, above.height, level.width, 0, level.height, nextColour, nextAlpha);
      colour = std::move(nextColour);
      alpha = std::move(nextAlpha);
    }
    std::vector<float> block;
    for (int32_t by = 0; ok && by < level.height; by += base.bucketHeight)
      for (int32_t bx = 0; ok && bx < level.width; bx += base.bucketWidth) {
        const int32_t w = std::min(base.bucketWidth, level.width - bx), h = std::min(base.bucketHeight, level.height - by);
        for (int pass = 0; ok && pass < (hasAlpha_ ? 2 : 1); ++pass) {
          block.resize(static_cast<size_t>(w) * h * 3);
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              const size_t src = static_cast<size_t>(by + y) * level.width + (bx + x);
              float* dst = &block[(static_cast<size_t>(y) * w + x) * 3];
              for (int c = 0; c < 3; ++c) dst[c] = pass == 0 ? colour[src * 3 + c] : alpha[src];
            }
          const uint32_t p[8] = {static_cast<uint32_t>(ChannelType::Color), static_cast<uint32_t>(bx), static_cast<uint32_t>(by),
                                 static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, static_cast<uint32_t>(l),
                                 static_cast<uint32_t>(pass == 0 ? colourChannel_ : alphaChannel_)};
          ok = !out._WT3Float(block.data(), p);
        }
      }
  }
  ok = !out.Close() && ok;
  if (!ok) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  closeFile();
  std::filesystem::rename(temporary, path_, error);
  const bool renamed = !error;
  if (!renamed) std::filesystem::remove(temporary, error);
  // The tag index changed: every level is registered anew from the file.
  const int32_t count = levelCount_;
  releaseGrids();
  if (!openFile()) {
    freeMem();
    return false;
  }
  levels_[0].width = width_;
  levels_[0].height = height_;
  for (int32_t l = 1; l < count; ++l) {
    levels_[static_cast<size_t>(l)].width = (levels_[static_cast<size_t>(l - 1)].width + 1) >> 1;
    levels_[static_cast<size_t>(l)].height = (levels_[static_cast<size_t>(l - 1)].height + 1) >> 1;
  }
  if (!setUpGrid(levels_[0].colour, colourChannel_, 0, width_, height_, 0, 0)) {
    freeMem();
    return false;
  }
  if (hasAlpha_)
    hasAlpha_ = setUpGrid(levels_[0].alpha, alphaChannel_, 0, width_, height_, levels_[0].colour.bucketWidth,
                          levels_[0].colour.bucketHeight);
  return renamed;
}

void KLImgBmpBuffer::prepareFiltering(int32_t enable) {
  if (!enable || !loaded_ || mipsReady_) return;
  int32_t side = std::min(width_, height_), count = 1;
  while (side > 1 && count < kMaxLevels) {
    side = (side + 1) / 2;
    ++count;
  }
  levelCount_ = std::max(count, 2);
  for (int32_t l = 1; l < levelCount_; ++l) {
    levels_[static_cast<size_t>(l)].width = (levels_[static_cast<size_t>(l - 1)].width + 1) >> 1;
    levels_[static_cast<size_t>(l)].height = (levels_[static_cast<size_t>(l - 1)].height + 1) >> 1;
  }
  mipsReady_ = registerStoredLevels() || (writeMipLevels_ && appendMipLevels() && registerStoredLevels());
}

namespace {

// Receives a decoded image and writes it as buckets of 128 x 128 pixels,
// each bucket as soon as all its pixels arrived (the rest at the end).
class TilesBuffer : public ImgBuffer {
 public:
  explicit TilesBuffer(RIFile& file) : file_(file) {}

  void setSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    across_ = (width + kBucketSide - 1) / kBucketSide;
    down_ = (height + kBucketSide - 1) / kBucketSide;
    buckets_.assign(static_cast<size_t>(std::max(across_, 0)) * static_cast<size_t>(std::max(down_, 0)), Pending{});
  }
  bool allocate() override { return width_ > 0 && height_ > 0; }
  void freeMem() override { buckets_.clear(); }
  void setPixelARGB(int32_t x, int32_t y, uint32_t argb) override {
    const float k = 1.0f / 255.0f;
    setPixelAColor(x, y, AColor{{((argb >> 16) & 255) * k, ((argb >> 8) & 255) * k, (argb & 255) * k}, (argb >> 24) * k});
  }
  void setPixelAColor(int32_t x, int32_t y, const AColor& c) override {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Pending& b = buckets_[static_cast<size_t>(y / kBucketSide) * across_ + x / kBucketSide];
    if (b.written) return;
    const int32_t bx = x / kBucketSide * kBucketSide, by = y / kBucketSide * kBucketSide;
    const int32_t w = std::min(kBucketSide, width_ - bx), h = std::min(kBucketSide, height_ - by);
    if (b.colour.empty()) {
      b.colour.assign(static_cast<size_t>(w) * h * 3, 0.0f);
      b.alpha.assign(static_cast<size_t>(w) * h * 3, 0.0f);
    }
    const size_t i = (static_cast<size_t>(y - by) * w + (x - bx)) * 3;
    b.colour[i] = c.color.r, b.colour[i + 1] = c.color.g, b.colour[i + 2] = c.color.b;
    b.alpha[i] = b.alpha[i + 1] = b.alpha[i + 2] = c.alpha;
    if (++b.count == int64_t{w} * h) write(b, bx, by, w, h);
  }
  bool isNativeFormat(int32_t, int32_t, int32_t) const override { return false; }

  // Writes every bucket that got pixels but is not complete.
  bool finish() {
    for (int32_t by = 0; by < down_; ++by)
      for (int32_t bx = 0; bx < across_; ++bx) {
        Pending& b = buckets_[static_cast<size_t>(by) * across_ + bx];
        if (!b.written && !b.colour.empty())
          write(b, bx * kBucketSide, by * kBucketSide, std::min(kBucketSide, width_ - bx * kBucketSide),
                std::min(kBucketSide, height_ - by * kBucketSide));
      }
    return ok_;
  }

 private:
  struct Pending {
    std::vector<float> colour, alpha;
    int64_t count = 0;
    bool written = false;
  };

  void write(Pending& b, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (uint32_t channel : {0u, 1u}) {
      const uint32_t p[8] = {static_cast<uint32_t>(ChannelType::Color), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0, channel};
      if (ok_ && file_._WT3Float(channel == 0 ? b.colour.data() : b.alpha.data(), p)) ok_ = false;
    }
    b.written = true;
    std::vector<float>().swap(b.colour);
    std::vector<float>().swap(b.alpha);
  }

  RIFile& file_;
  int32_t width_ = 0, height_ = 0, across_ = 0, down_ = 0;
  std::vector<Pending> buckets_;
  bool ok_ = true;
};

}  // namespace

ErrorCode convertToKLImg(const char* sourceName, ErrorCode& out, char* klimgName, int32_t size) {
  out = ErrorCode();
  const std::string name = std::string(sourceName ? sourceName : "") + ".klimg";
  strCopy(klimgName, name.c_str(), static_cast<size_t>(size));
  std::error_code exists;
  if (std::filesystem::exists(klimgName, exists)) return out;  // reused as it is
  IMGINFO info{};
  if ((out = LoadImageHeader(sourceName, &info))) return out;
  std::string temporary;
  const int made = createTemporary(klimgName, sourceName, temporary);
  if (made < 0) return out = imageErrorToErrorCode(kImgErrWrite);
  ::close(made);
  RIFile file;
  RIFileRegionChannelCallback colour(ChannelType::Color, KLImgBmpBuffer::kColorId, CharString("RGB color"), 1);
  RIFileRegionChannelCallback alpha(ChannelType::Color, KLImgBmpBuffer::kAlphaId, CharString("Alpha"), 5);
  RegionChannelList channels;
  channels.append(&colour);
  channels.append(&alpha);
  bool ok = !file.Create(temporary.c_str(), nullptr) && !file.WriteHeader(0) && !file.WTResolution(info.width, info.height, 1.0f) &&
            !file.WTChannelInfo(&channels);
  if (ok) {
    TilesBuffer tiles(file);
    out = LoadImageFile(sourceName, &tiles, nullptr);
    ok = !out && tiles.finish();
  }
  ok = !file.Close() && ok;
  std::error_code error;
  if (ok) std::filesystem::rename(temporary, klimgName, error);
  if (!ok || error) {
    std::filesystem::remove(temporary, error);
    if (!out) out = imageErrorToErrorCode(kImgErrWrite);
  }
  return out;
}

}  // namespace KUtils
