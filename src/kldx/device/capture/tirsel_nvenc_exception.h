#pragma once
// A failure of the hardware encoder or of its Direct3D 11 device.
#include <exception>
#include <string>

class TirselNVENCException : public std::exception {
 public:
  TirselNVENCException(int code_, int line_, std::string text_) : code(code_), line(line_), text(std::move(text_)) {}
  const char* what() const noexcept override { return text.c_str(); }

  // The encoder's status, or the HRESULT of a Direct3D failure.
  int code;
  // The source line that raised it.
  int line;
  // The failing function, "D3D Error", or a description.
  std::string text;
};
