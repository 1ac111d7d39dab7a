// Fuzz target of the klimg readers. The input is read as a whole file by the
// sequential and the threaded parser (the first byte picks whether the
// receiver wants the uncorrected colour), then indexed with ReadInfoTags and
// every indexed tag parsed and read on its own. Whatever the file holds, no
// read may leave its tag or its tables.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kutils/klimg/ri_file.h"
#include "kutils/streams/pbuf_stream.h"

namespace {

// Touches every delivered block so the sanitizers see out-of-range tables.
class Receiver : public RIFileCallback {
 public:
  explicit Receiver(bool uncorrected) : uncorrected_(uncorrected) {}
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                    int32_t) override {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(data.elementSize()));
    data.read(0, count, bytes.data());
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_ += bytes.empty() ? 0 : bytes.front();
    return true;
  }
  bool setPreview(KUtils::MBVTable& data, int32_t count, int32_t, int32_t) override {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 3);
    data.read(0, count, bytes.data());
    return true;
  }
  bool wantsUncorrectedColor() override { return uncorrected_; }

 private:
  bool uncorrected_;
  std::mutex mutex_;
  uint32_t blocks_ = 0;
};

class InputStream : public PBufStream {
 public:
  explicit InputStream(std::vector<uint8_t>& bytes) {
    (void)setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    (void)Open();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static RIFileMT threaded(nullptr, 2);
  std::vector<uint8_t> bytes(data + 1, data + size);
  const bool uncorrected = (data[0] & 1) != 0;

  {
    std::vector<uint8_t> copy = bytes;
    InputStream in(copy);
    RIFile file;
    Receiver receiver(uncorrected);
    if (file.Open(nullptr, &in)) std::abort();
    (void)file.ParseFile(receiver, 0);
  }
  {
    std::vector<uint8_t> copy = bytes;
    InputStream in(copy);
    Receiver receiver(uncorrected);
    if (threaded.Open(nullptr, &in)) std::abort();
    (void)threaded.ParseFile(receiver, 0);
  }
  {
    std::vector<uint8_t> copy = bytes;
    InputStream in(copy);
    RIFile file;
    Receiver receiver(uncorrected);
    if (file.Open(nullptr, &in)) std::abort();
    uint32_t flags = 0;
    (void)file.ReadInfoTags(&flags);
    for (int32_t i = 0; i < file.tagCount(); ++i) {
      (void)file.ParseOneTag(i, receiver);
      const int64_t payload = file.getTagDataSize(i);
      // The caller sizes the buffer; indexes from a file may claim anything.
      if (payload >= 0 && payload <= static_cast<int64_t>(bytes.size())) {
        std::vector<uint8_t> buffer(static_cast<size_t>(payload));
        (void)file.ReadTag(i, buffer.data());
      }
    }
  }
  return 0;
}
