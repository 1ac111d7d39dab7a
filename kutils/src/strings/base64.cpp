#include "kutils/strings/base64.h"

#include <cstring>

namespace KUtils {

void base64Encode(const void* data, int64_t count, char* out, char char62, char char63,
                  char pad) {
  // A table per call: callers may pass different last characters from
  // different threads.
  char alphabet[64];
  std::memcpy(alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 62);
  alphabet[62] = char62;
  alphabet[63] = char63;

  const auto* in = static_cast<const unsigned char*>(data);
  int64_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = alphabet[(group >> 18) & 63];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = alphabet[(group >> 6) & 63];
    *out++ = alphabet[group & 63];
  }
  const int64_t rest = count - i;
  if (rest <= 0) return;
  const uint32_t group = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
  *out++ = alphabet[(group >> 18) & 63];
  *out++ = alphabet[(group >> 12) & 63];
  *out++ = rest == 2 ? alphabet[(group >> 6) & 63] : pad;
  *out = pad;
}

}  // namespace KUtils
