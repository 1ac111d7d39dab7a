/*
 * Checks how processor features become a 36-bit mask, a list of names and a verdict on the
 * baseline. A FakeProcessor stands in for the real one, and its register table can be edited
 * between calls because the query reads it live. Its counter shows how many leaves were asked. The
 * last test passes no query, so its result depends on the machine it runs on.
 */
#include "system/instruction_sets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// A processor given as the registers of each leaf and sub-leaf it answers,
// counting the queries made.
struct FakeProcessor {
  // The key is leaf and sub-leaf, the value EAX, EBX, ECX and EDX in that order. A pair that is
  // not listed reads as four zeros.
  std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> leaves;
  int queries = 0;

  // The callable holds a pointer to this object, so the object must stay in place while the
  // callable is used.
  CpuidQuery query() {
    return [this](uint32_t leaf, uint32_t subleaf) {
      ++queries;
      const auto found = leaves.find({leaf, subleaf});
      return found == leaves.end() ? std::array<uint32_t, 4>{} : found->second;
    };
  }
};

constexpr uint64_t bit(int n) { return uint64_t{1} << n; }
constexpr uint64_t kAll = (uint64_t{1} << 36) - 1;

FakeProcessor everything() {
  FakeProcessor cpu;
  cpu.leaves[{1, 0}] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  cpu.leaves[{7, 0}] = {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  cpu.leaves[{7, 1}] = {0xFFFFFFFF, 0, 0, 0};
  cpu.leaves[{0x80000000u, 0}] = {0x80000008u, 0, 0, 0};
  cpu.leaves[{0x80000001u, 0}] = {0, 0, 1u << 6, 0};
  return cpu;
}

TEST(InstructionSets, EachLeafIsAskedOncePerRun) {
  FakeProcessor cpu = everything();
  EXPECT_EQ(supportedInstructionSets(kAll, cpu.query()), kAll);
  EXPECT_EQ(cpu.queries, 5);  // leaf 1, leaf 7 twice, and the two extended leaves
  cpu.queries = 0;
  EXPECT_EQ(supportedInstructionSets(0, cpu.query()), 0u);
  EXPECT_EQ(cpu.queries, 0);
}

TEST(InstructionSets, BitsComeFromTheirRegisters) {
  FakeProcessor cpu;
  cpu.leaves[{1, 0}] = {0, 0, (1u << 0) | (1u << 28), 1u << 26};  // SSE3, AVX, SSE2
  cpu.leaves[{7, 0}] = {0, 1u << 5, 0, 1u << 23};                  // AVX2, AVX512_FP16
  cpu.leaves[{7, 1}] = {1u << 5, 0, 0, 0};                         // AVX512_BF16
  EXPECT_EQ(supportedInstructionSets(kAll, cpu.query()), bit(1) | bit(2) | bit(8) | bit(9) | bit(34) | bit(35));
}

TEST(InstructionSets, Sse4aNeedsTheExtendedLeaf) {
  FakeProcessor cpu = everything();
  // The highest extended leaf is now 0x80000000, so 0x80000001 must not be asked although the
  // table still answers it: one query, no SSE4a.
  cpu.leaves[{0x80000000u, 0}] = {0x80000000u, 0, 0, 0};
  EXPECT_EQ(supportedInstructionSets(bit(7), cpu.query()), 0u);
  EXPECT_EQ(cpu.queries, 1);
  cpu.leaves[{0x80000000u, 0}] = {0x80000001u, 0, 0, 0};
  EXPECT_EQ(supportedInstructionSets(bit(7), cpu.query()), bit(7));
}

TEST(InstructionSets, NamesInBitOrderCutToTheBuffer) {
  char buffer[64];
  instructionSetNames(buffer, sizeof buffer, bit(35) | bit(0));
  EXPECT_STREQ(buffer, "SSE, AVX512_BF16");
  // Five bytes hold four characters and the terminator, so the cut falls after the comma.
  instructionSetNames(buffer, 5, bit(35) | bit(0));
  EXPECT_STREQ(buffer, "SSE,");
  instructionSetNames(buffer, sizeof buffer, 0);
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  instructionSetNames(buffer, 0, bit(0));
  EXPECT_EQ(buffer[0], 'x');
}

TEST(InstructionSets, BaselineCheckNamesWhatIsMissing) {
  FakeProcessor cpu = everything();
  char buffer[1024];
  EXPECT_EQ(checkBaselineInstructionSets(buffer, sizeof buffer, cpu.query()), 0);

  cpu.leaves[{1, 0}] = {0, 0, 1u << 0 | 1u << 19, 1u << 25 | 1u << 26};  // no SSSE3, no SSE4.2
  EXPECT_EQ(checkBaselineInstructionSets(buffer, sizeof buffer, cpu.query()), -2);
  EXPECT_STREQ(buffer, "Incompatible CPU detected! Missing instruction sets: SSSE3, SSE4.2");
  // 69 bytes or fewer: the masks instead of the names.
  EXPECT_EQ(checkBaselineInstructionSets(buffer, 69, cpu.query()), -2);
  // 0x17 is bits 0, 1, 2 and 4; bits 3 and 5 are the missing SSSE3 and SSE4.2. The text has 68
  // characters and fills 69 bytes with its terminator.
  EXPECT_STREQ(buffer, "Incompatible CPU detected! (supported: 00000017, required: 0000003f)");
  EXPECT_EQ(checkBaselineInstructionSets(nullptr, 0, cpu.query()), -2);
}

TEST(InstructionSets, ThisMachineHasTheBaseline) {
  char buffer[1024] = {};
  EXPECT_EQ(checkBaselineInstructionSets(buffer, sizeof buffer), 0) << buffer;
}

}  // namespace
