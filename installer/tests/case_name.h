#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The name of a parameterised case: its `what` text, letters and digits
// kept, everything else an underscore.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.what;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};
