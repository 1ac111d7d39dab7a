#pragma once
// Helpers shared by the DR library's tests: frames built by hand, a parser
// that records what its chopper delivers, and fixture files.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelo_dr1/net_chop.h"
#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/net_parser.h"

namespace KeloDRTest {

using Bytes = std::vector<uint8_t>;

inline Bytes makeFrame(uint32_t type, const Bytes& payload, uint32_t flags = 0, uint32_t sequence = 7000,
                       uint32_t version = KeloDR::kFrameVersion) {
  Bytes frame(payload.size() + KeloDR::kFrameOverhead);
  KeloDR::writeFrame(frame.data(), 1234, sequence, flags, type, payload.data(),
                     static_cast<uint32_t>(payload.size()), nullptr, 0);
  KeloDR::writeU32(frame.data() + KeloDR::kOffVersion, version);
  return frame;
}

inline Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(KELO_DR1_FIXTURE_DIR) + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records every frame and every bad-data report its chopper makes.
class RecordingParser : public KeloDR::PParser {
 public:
  int onFrame(const uint8_t* bytes, size_t frameLength, uint64_t peerId, KeloDR::PChop*,
              const KeloDR::NetAddress*) override {
    frames.emplace_back(bytes, bytes + frameLength);
    peers.push_back(peerId);
    return answer;
  }
  int onBadData(const uint8_t*, size_t, uint64_t, KeloDR::PChop*) override {
    ++badData;
    return 0;
  }
  KeloDR::PChop* createChop() override { return new KeloDR::PQueueChop(this); }
  void deleteChop(KeloDR::PChop* chop) override { delete chop; }

  std::vector<Bytes> frames;
  std::vector<uint64_t> peers;
  int badData = 0;
  int answer = 0;
};

}  // namespace KeloDRTest
