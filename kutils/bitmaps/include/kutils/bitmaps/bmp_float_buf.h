#pragma once
// The contract of every bitmap buffer the renderer samples on the processor:
// loading, filtering set-up and colour lookups at texture coordinates. The
// order of the virtual operations is shared by every buffer implementation
// and the bitmap manager: never reorder, insert or remove one.
//
// Texture coordinates cover the image over [0, 1]; wrap modes are 0 clamp,
// 1 wrap both, 2 wrap u only, 3 wrap v only. Lookups, the size queries and
// getFlags run concurrently on render threads once a buffer is loaded; the
// bitmap manager serialises load, freeMem, optimize, alphaFromLuminance,
// prepareFiltering and setTransferFunction per buffer.

#include <cstdint>

#include "kutils/colour/color.h"
#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/maths/vector2.h"

namespace KUtils {

class BmpLog;
class TransferFunction;

// Receives the time marks of tile reads (phase 0 start, 1 end).
class TimeTracker {
 public:
  virtual void mark(const char* label, int32_t phase, int32_t threadIndex) = 0;

 protected:
  ~TimeTracker() = default;
};

class TimeTrackerAccessInterface : public PluginInterface {
 public:
  static constexpr uint64_t kId = 2023031557;
  static constexpr const char* kName = "EXT_TIME_TRACKER_ACCESS_PLUGIN";

  uint64_t getInterfaceID() const override { return kId; }
  const char* getInterfaceName() const override { return kName; }
  virtual void setTimeTracker(TimeTracker* tracker) = 0;
};

class BmpFloatBuf : public PluginBase {
 public:
  // The bit of getFlags saying the file content is sRGB-encoded by default.
  static constexpr int32_t kFlagSRGBDefault = 4;

  virtual void freeMem() = 0;
  virtual ErrorCode load(const char* fileName, const char* readerText1, const char* readerText2, BmpLog* log,
                         int32_t loadOption) = 0;
  virtual ErrorCode loadFromMemory(const void* source, int32_t width, int32_t height, int32_t layout) = 0;
  virtual bool isFileBacked() const { return false; }
  virtual void alphaFromLuminance() = 0;
  virtual void prepareFiltering(int32_t enable) = 0;
  virtual AColor lookupNearest(const Vector2& uv, int32_t wrapMode) const = 0;
  virtual AColor lookupBilinear(const Vector2& uv, int32_t wrapMode) const = 0;
  virtual AColor lookupBox(const Vector2& uv, const Vector2& boxSize, int32_t wrapMode) const = 0;
  virtual void setSize(int32_t width, int32_t height) = 0;
  virtual int getWidthAt(int32_t frameNumber) const {
    (void)frameNumber;
    return getWidth();
  }
  virtual int getWidth() const = 0;
  virtual int getHeightAt(int32_t frameNumber) const {
    (void)frameNumber;
    return getHeight();
  }
  virtual int getHeight() const = 0;
  virtual int getAuxValue() const = 0;
  virtual float getScale() const = 0;
  virtual void getColorRange(AColor& min, AColor& max) const = 0;
  virtual AColor lookupWrapped(const Vector2& uv) const { return lookupBilinear(uv, 1); }
  virtual void setPixel(int32_t x, int32_t y, const AColor& colour) {
    (void)x;
    (void)y;
    (void)colour;
  }
  virtual AColor getPixel(int32_t x, int32_t y) const {
    (void)x;
    (void)y;
    return AColor{};
  }
  virtual int64_t getMemoryUsage() const { return 0; }
  // A smaller buffer holding the same image, or null; the caller replaces
  // this buffer by it.
  virtual BmpFloatBuf* optimize(int32_t mayaAlpha) {
    (void)mayaAlpha;
    return nullptr;
  }
  // The class name for logs: a literal, or formatted into the caller's text.
  virtual const char* getName(char* text, int32_t size) const {
    (void)text;
    (void)size;
    return "BmpFloatBuf";
  }
  virtual int getFlags() const = 0;
  // The buffer does not own the transfer.
  virtual void setTransferFunction(TransferFunction* transfer) = 0;
  // Mip-mapped buffers describe a stored level in a record of their own; 0
  // means no such level.
  virtual int getLevelInfo(int32_t level, void* record) const {
    (void)level;
    (void)record;
    return 0;
  }
  virtual void visitTiles(void* tiles, int32_t first, int32_t second) {
    (void)tiles;
    (void)first;
    (void)second;
  }
};

class BmpEvalContext;

// A buffer that chooses its pixels per lookup (a tile per UDIM, a frame).
class MultiBuffer : public BmpFloatBuf {
 public:
  virtual AColor lookupFilteredCtx(const Vector2& uv, const Vector2& dUVdx, const Vector2& dUVdy,
                                   BmpEvalContext& context) = 0;
  virtual AColor lookupBoxCtx(const Vector2& uv, const Vector2& boxSize, BmpEvalContext& context) = 0;
  virtual AColor lookupNearestCtx(const Vector2& uv, BmpEvalContext& context) = 0;
  virtual AColor lookupBilinearCtx(const Vector2& uv, BmpEvalContext& context) = 0;
  virtual void getColorRangeCtx(AColor& min, AColor& max, BmpEvalContext& context) = 0;
};

// One lookup as a multi buffer sees it.
class BmpEvalContext : public PluginBase {
 public:
  virtual void getUV(Vector2& out, int32_t which) const = 0;
  virtual int getDefaultAttributeValue() const = 0;
  virtual const char* getAttributeText(const uint32_t* attributeId, const void* tagTable) const = 0;
  virtual int getAttributeValue(uint32_t attributeId) const = 0;
  virtual void setResultValid(int32_t valid) = 0;
  virtual int getWrapMode() const = 0;
  virtual bool getFrameNumber(int32_t& out) const {
    (void)out;
    return false;
  }
};

// The context of context-free queries: fixed answers, a tile kind as wrap
// mode and a frame number.
class DefaultEvalContext : public BmpEvalContext {
 public:
  DefaultEvalContext(int32_t tileKind, int32_t frameNumber) : tileKind_(tileKind), frameNumber_(frameNumber) {}

  void getUV(Vector2& out, int32_t) const override { out = Vector2{}; }
  int getDefaultAttributeValue() const override { return 0; }
  const char* getAttributeText(const uint32_t*, const void*) const override { return nullptr; }
  int getAttributeValue(uint32_t) const override { return 0; }
  void setResultValid(int32_t) override {}
  int getWrapMode() const override { return tileKind_; }
  bool getFrameNumber(int32_t& out) const override {
    out = frameNumber_;
    return true;
  }

 private:
  int32_t tileKind_;
  int32_t frameNumber_;
};

}  // namespace KUtils
