#include "kutils/strings/number_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <clocale>
#include <locale.h>
#include <string>

namespace KUtils {
namespace {

void formatMagnitude(uint64_t magnitude, bool negative, char* buffer, int base, int size) {
  if (buffer == nullptr || size <= 0) return;
  if (base < 2 || base > 16) {
    buffer[0] = '\0';
    return;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Least significant first, so that cutting to the buffer keeps the low digits.
  char reversed[66];
  int n = 0;
  do {
    reversed[n++] = kDigits[magnitude % static_cast<unsigned>(base)];
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude != 0);
  if (negative && base == 10) reversed[n++] = '-';
  const int kept = n < size - 1 ? n : size - 1;
  for (int i = 0; i < kept; ++i) buffer[i] = reversed[kept - 1 - i];
  buffer[kept] = '\0';
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale of strtodC, made on first use and freed at process exit.
class CLocale {
 public:
  CLocale() : locale_(newlocale(LC_ALL_MASK, "C", nullptr)) {}
  ~CLocale() {
    if (locale_ != nullptr) freelocale(locale_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

}  // namespace

void formatInt64(int64_t value, char* buffer, int base, int size) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  formatMagnitude(magnitude, value < 0, buffer, base, size);
}

void formatUInt32(uint32_t value, char* buffer, int base, int size) {
  formatMagnitude(value, false, buffer, base, size);
}

int32_t parseIntStrict(const char* text) {
  if (text == nullptr) return 0;
  while (isBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text != '\0'; ++text) {
    if (!isDigit(*text)) return 0;
    value = value * 10 + static_cast<uint32_t>(*text - '0');
  }
  return static_cast<int32_t>(negative ? 0 - value : value);
}

bool parseInt32(int32_t& result, const char* text) {
  if (text == nullptr || !(isDigit(*text) || *text == '+' || *text == '-')) return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  if (value > INT32_MAX) {
    result = INT32_MAX;
  } else if (value < INT32_MIN) {
    result = INT32_MIN;
  } else {
    result = static_cast<int32_t>(value);
  }
  return true;
}

bool parseUInt32(uint32_t& result, const char* text, int base) {
  if (text == nullptr || *text == '\0' || base < 0 || base > 36) return false;
  if (base <= 10 && !isDigit(*text)) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, base);
  if (errno != 0 || end == text || *end != '\0') return false;
  // strtoul negates a "-" text in its own width; the magnitude must fit in
  // 32 bits, as it must for a 32-bit unsigned long.
  const char* first = text;
  while (std::isspace(static_cast<unsigned char>(*first))) ++first;
  const unsigned long magnitude = *first == '-' ? 0 - value : value;
  if (magnitude > UINT32_MAX) return false;
  result = static_cast<uint32_t>(value);
  return true;
}

double strtodC(const char* text, char** end) {
  static const CLocale cLocale;
  return strtod_l(text, end, cLocale.get());
}

void localizeDecimalPoint(const char* text, CharString& output) {
  if (text == nullptr) {
    output.clear();
    return;
  }
  std::string localized(text);
  const size_t at = localized.find_first_of(",.");
  if (at != std::string::npos) localized.replace(at, 1, std::localeconv()->decimal_point);
  output.assign(localized.c_str());
}

}  // namespace KUtils
