#include "parameters.h"

#include <strings.h>

#include <cstring>

#include "kutils/strings/cstring.h"

namespace {

// A whole decimal int32: a digit or sign first, digits to the end, in range.
bool parseWholeInt32(const char* text, int32_t& out) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  long long value = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 2147483648ll) return false;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = int32_t(value);
  return true;
}

}  // namespace

bool Parameter::isNamed(const char* name) const { return name != nullptr && strcasecmp(m_name.c_str(), name) == 0; }

bool Parameter::getString(const char* name, char* buffer, int size) const {
  if (!isNamed(name)) return false;
  if (buffer != nullptr && size > 0) KUtils::strCopy(buffer, m_value.c_str(), size);
  return true;
}

bool Parameter::getInt(int32_t& out, const std::function<void(const char*)>& reporter) const {
  int32_t value = 0;
  if (parseWholeInt32(m_value.c_str(), value)) {
    out = value;
    return true;
  }
  if (reporter) {
    const std::string message =
        "Integer value expected for parameter '" + m_name + "', but got '" + m_value + "'";
    reporter(message.c_str());
  }
  return false;
}

int ParameterList::parse(const std::vector<const char*>& strings) {
  int pending = -1;
  for (const char* s : strings) {
    if (s == nullptr || *s == '\0') continue;
    const char* valueText = nullptr;
    if (s[0] == '-') {
      const char* name = s + (s[1] == '-' ? 2 : 1);
      const char* eq = std::strchr(name, '=');
      Parameter p;
      p.setName(name, eq ? size_t(eq - name) : std::strlen(name));
      m_parameters.push_back(p);
      pending = int(m_parameters.size()) - 1;
      valueText = eq ? eq + 1 : nullptr;
    } else {
      if (pending < 0) return -1;
      valueText = s[0] == '=' ? s + 1 : s;
    }
    Parameter& target = m_parameters[size_t(pending)];
    const size_t length = valueText ? std::strlen(valueText) : 0;
    if (length == 0) {
      target.setValue("", 0);  // stays pending for the next string
      continue;
    }
    if (length >= 2 && valueText[0] == '"' && valueText[length - 1] == '"')
      target.setValue(valueText + 1, length - 2);
    else
      target.setValue(valueText, length);
    pending = -1;
  }
  return 0;
}

int ParameterList::findNoCase(const char* name, int after) const {
  if (after + 1 < 0) return -1;
  for (size_t i = size_t(after + 1); i < m_parameters.size(); ++i)
    if (m_parameters[i].isNamed(name)) return int(i);
  return -1;
}
