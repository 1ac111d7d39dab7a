#pragma once
// The installer's named parameters: "-name=value", "--name value" or a bare
// "-flag", looked up by name without regard to case.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Parameter {
 public:
  const std::string& name() const { return m_name; }
  const std::string& value() const { return m_value; }
  void setName(const char* bytes, size_t length) { m_name.assign(bytes, length); }
  void setValue(const char* bytes, size_t length) { m_value.assign(bytes, length); }

  bool isNamed(const char* name) const;
  // When named `name`: the value (cut to size - 1) into the buffer, true.
  bool getString(const char* name, char* buffer, int size) const;
  // The value as a whole decimal int32; a failure leaves `out` as it was and
  // tells `reporter`, when given.
  bool getInt(int32_t& out, const std::function<void(const char*)>& reporter) const;

 private:
  std::string m_name;
  std::string m_value;
};

class ParameterList {
 public:
  // 0, or -1 when a value has no option before it (what came before stays).
  int parse(const std::vector<const char*>& strings);
  // The index of the next parameter after `after` with that name, or -1.
  int findNoCase(const char* name, int after) const;
  int count() const { return int(m_parameters.size()); }
  const Parameter& at(int i) const { return m_parameters[size_t(i)]; }

 private:
  std::vector<Parameter> m_parameters;
};
