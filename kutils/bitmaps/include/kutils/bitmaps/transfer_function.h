#pragma once
// Colour transfer curves (linear, power-law gamma, sRGB) and the per-format
// corrector that turns one stored pixel into a linear float colour.
//
// A transfer is built from the description of how colours were encoded and
// an inverse flag; the bitmap manager shares one per description and counts
// its references. Its inverse and its integer lookup tables are built on
// first use under the transfer's lock and never change afterwards, so
// callers keep the returned pointers and read them without locking.

#include <cstdint>
#include <memory>

#include "kutils/bitmaps/pixel_formats.h"
#include "kutils/colour/color.h"
#include "kutils/system/locks.h"
#include "kutils/storage/table.h"

namespace KUtils {

class TransferFunction {
 public:
  enum Type : int32_t { kNone = 0, kGamma = 1, kSRGB = 2 };

  struct Description {
    int32_t type = kNone;
    float gamma = 1.0f;
  };

  // The transfer over every 8-bit (kind 1) or 16-bit (kind 2) sample value.
  struct IntegerLUT {
    std::unique_ptr<float[]> values;
    int32_t kind = 0;
  };

  TransferFunction(const Description& description, int32_t inverse);
  TransferFunction(const TransferFunction&) = delete;
  TransferFunction& operator=(const TransferFunction&) = delete;
  ~TransferFunction();

  // The decoder for a file colour encoding, or null when the encoding needs
  // none (type 0, type 3, or a gamma within 1e-6 of 1).
  static TransferFunction* fromDescription(int32_t type, float gamma);

  TransferFunction* getInverse();
  const IntegerLUT* getIntegerLUT(int32_t kind);

  // The transfer of one colour: r, g and b change, alpha never.
  void applyOne(AColor& c) const;
  void apply(AColor* colours, int32_t count) const;
  void applySRGB(AColor& c) const;

  const Description& description() const { return description_; }
  int32_t inverse() const { return inverse_; }
  float effectiveGamma() const { return effectiveGamma_; }

  // Counted by the bitmap manager under its own lock.
  int32_t refCount = 1;

 private:
  const Description description_;
  const int32_t inverse_;
  const float effectiveGamma_;
  Table<IntegerLUT*, -1> luts_;
  std::unique_ptr<TransferFunction> inverseFunction_;
  CriticalSection lock_{kCriticalSectionSpin};
};

// sRGB encoding and decoding of one value, on the four-lane evaluation
// (Newton roots) that TransferFunction::applySRGB uses.
float srgbDecode(float x);
float srgbEncode(float x);

class IBmpColorCorrector {
 public:
  virtual ~IBmpColorCorrector() = default;
  // The transfer's type and gamma, or type 0 and gamma 1 without a transfer.
  virtual bool getTransferParams(int32_t& type, float& gamma) const = 0;
};

template <class T>
class BmpColorCorrector : public IBmpColorCorrector {
 public:
  static constexpr int32_t kLutKind = T::correction == Correction::Table8 ? 1 : T::correction == Correction::Table16 ? 2 : 0;

  // Float formats only record the transfer: their pixels are corrected once
  // with correctPixels after loading. Other formats correct on every read.
  void setTransferFunction(TransferFunction* tf) {
    transfer_ = tf;
    inverseTransfer_ = nullptr;
    lut_ = nullptr;
    enabled_ = 0;
    if (tf && T::correction != Correction::Float) {
      inverseTransfer_ = tf->getInverse();
      const TransferFunction::IntegerLUT* lut = tf->getIntegerLUT(kLutKind);
      lut_ = lut ? lut->values.get() : nullptr;
      enabled_ = 1;
    }
  }

  AColor& toAColor(AColor& out, const T& pixel) const {
    if constexpr (kLutKind != 0) {
      if (enabled_ && lut_) {
        out = T::decodeTable(pixel, lut_);
        return out;
      }
    }
    out = T::decode(pixel);
    if (enabled_) transfer_->applyOne(out);
    return out;
  }

  void correctRange(AColor& min, AColor& max) const {
    if (!transfer_) return;
    transfer_->applyOne(min);
    transfer_->applyOne(max);
  }

  // Float formats: decode, transfer and re-encode in place, 32 at a time.
  void correctPixels(T* pixels, int32_t count) const {
    static_assert(T::correction == Correction::Float, "only float formats are corrected in place");
    if (!transfer_) return;
    AColor run[32];
    for (int32_t first = 0; first < count; first += 32) {
      const int32_t n = count - first < 32 ? count - first : 32;
      for (int32_t i = 0; i < n; ++i) run[i] = T::decode(pixels[first + i]);
      transfer_->apply(run, n);
      for (int32_t i = 0; i < n; ++i) T::fromAColor(pixels[first + i], run[i]);
    }
  }

  bool getTransferParams(int32_t& type, float& gamma) const override {
    type = transfer_ ? transfer_->description().type : 0;
    gamma = transfer_ ? transfer_->description().gamma : 1.0f;
    return true;
  }

  TransferFunction* transfer() const { return transfer_; }
  TransferFunction* inverseTransfer() const { return inverseTransfer_; }
  const float* lut() const { return lut_; }
  int32_t enabled() const { return enabled_; }

 private:
  TransferFunction* transfer_ = nullptr;
  TransferFunction* inverseTransfer_ = nullptr;
  const float* lut_ = nullptr;
  int32_t enabled_ = 0;
};

}  // namespace KUtils
