#pragma once
// The rounds of one back-off wait of the library.

#include <cstdint>

namespace Morvo::Networking {

// Counts rounds of a back-off wait from 1; an overflowed counter pauses.
class BackOff {
 public:
  explicit BackOff(int32_t spinRounds) : m_spinRounds(spinRounds) {}
  void step();

 private:
  int32_t m_round = 0;
  int32_t m_spinRounds;
};

}  // namespace Morvo::Networking
