#include "kutils/strings/cstring.h"

namespace KUtils {

int strCopy(char* dst, const char* src, int size) {
  if (size <= 0) return 0;
  int n = 0;
  while (n < size - 1 && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  return n + 1;
}

int strAppend(char* buf, const char* src, int size) {
  int len = 0;
  while (len < size && buf[len] != '\0') ++len;
  if (size - len < 1) return 0;
  const int room = size - len - 1;
  int n = 0;
  while (n < room && src[n] != '\0') {
    buf[len + n] = src[n];
    ++n;
  }
  buf[len + n] = '\0';
  return n + 1;
}

int strCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int d = static_cast<signed char>(*a) - static_cast<signed char>(*b);
    if (d != 0 || *a == '\0') return d;
  }
}

}  // namespace KUtils
