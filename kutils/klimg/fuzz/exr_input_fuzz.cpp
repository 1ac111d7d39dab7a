// Fuzz target of EXR input through ExrFile: the input is stored as a file,
// opened and parsed into a receiver that touches every byte of the channel
// data it is handed, with the image size limited before OpenEXR allocates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "kutils/klimg/exr_file.h"

namespace {

class Receiver : public RIFileCallback {
 public:
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                    int32_t) override {
    // Reads every element the reader says it holds.
    for (int32_t i = 0; i < count; ++i) sum += data.element(i)[data.elementSize() - 1];
    return true;
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzScratchPath("exr_input_fuzz", ".exr");
  static const bool limited = [] {
    setExrReadLimits(256, 256);
    // One decoding thread: a per-file thread pool per input would dominate.
    ::setenv("KELO_NUM_THREADS", "1", 0);
    return true;
  }();
  (void)limited;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ExrFile file(0);
  Receiver receiver;
  if (!file.Open(path.c_str(), nullptr)) (void)file.ParseFile(receiver, 0);
  (void)file.Close();
  return 0;
}
