#include "system/instruction_sets.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum Register { EAX, EBX, ECX, EDX };

struct InstructionSet {
  int bit;
  const char* name;
  uint32_t leaf;
  uint32_t subleaf;
  Register reg;
  int regBit;
};

constexpr int kSse4a = 7;

// Grouped by leaf, so that consecutive entries share one query; SSE4a, on
// the extended leaf, is asked apart.
constexpr InstructionSet kSets[] = {
    {0, "SSE", 1, 0, EDX, 25},
    {1, "SSE2", 1, 0, EDX, 26},
    {2, "SSE3", 1, 0, ECX, 0},
    {3, "SSSE3", 1, 0, ECX, 9},
    {4, "SSE4.1", 1, 0, ECX, 19},
    {5, "SSE4.2", 1, 0, ECX, 20},
    {6, "POPCNT", 1, 0, ECX, 23},
    {10, "FMA", 1, 0, ECX, 12},
    {14, "F16C", 1, 0, ECX, 29},
    {8, "AVX", 1, 0, ECX, 28},
    {9, "AVX2", 7, 0, EBX, 5},
    {11, "BMI1", 7, 0, EBX, 3},
    {12, "BMI2", 7, 0, EBX, 8},
    {13, "SHA", 7, 0, EBX, 29},
    {15, "AVX512_F", 7, 0, EBX, 16},
    {16, "AVX512_DQ", 7, 0, EBX, 17},
    {17, "AVX512_IFMA", 7, 0, EBX, 21},
    {18, "AVX512_PF", 7, 0, EBX, 26},
    {19, "AVX512_ER", 7, 0, EBX, 27},
    {20, "AVX512_CD", 7, 0, EBX, 28},
    {21, "AVX512_BW", 7, 0, EBX, 30},
    {22, "AVX512_VL", 7, 0, EBX, 31},
    {23, "AVX512_VBMI", 7, 0, ECX, 1},
    {24, "AVX512_VBMI2", 7, 0, ECX, 6},
    {25, "GFNI", 7, 0, ECX, 8},
    {26, "VAES", 7, 0, ECX, 9},
    {27, "VPCLMULQDQ", 7, 0, ECX, 10},
    {28, "AVX512_VNNI", 7, 0, ECX, 11},
    {29, "AVX512_BITALG", 7, 0, ECX, 12},
    {30, "AVX512_VPOPCNTDQ", 7, 0, ECX, 14},
    {31, "AVX512_4VNNIW", 7, 0, EDX, 2},
    {32, "AVX512_4FMAPS", 7, 0, EDX, 3},
    {33, "AVX512_VP2INTERSECT", 7, 0, EDX, 8},
    {34, "AVX512_FP16", 7, 0, EDX, 23},
    {35, "AVX512_BF16", 7, 1, EAX, 5},
    {kSse4a, "SSE4a", 0x80000001u, 0, ECX, 6},
};

constexpr int kSetCount = 36;
constexpr uint64_t kBaseline = 0x3F;  // SSE to SSE4.2

const char* nameOf(int bit) {
  for (const InstructionSet& set : kSets) {
    if (set.bit == bit) return set.name;
  }
  return "";
}

}  // namespace

std::array<uint32_t, 4> executeCpuid(uint32_t leaf, uint32_t subleaf) {
  std::array<uint32_t, 4> regs{};
  __cpuid_count(leaf, subleaf, regs[EAX], regs[EBX], regs[ECX], regs[EDX]);
  return regs;
}

uint64_t supportedInstructionSets(uint64_t requested, const CpuidQuery& cpuid) {
  uint64_t supported = 0;
  bool queried = false;
  uint32_t lastLeaf = 0;
  uint32_t lastSubleaf = 0;
  std::array<uint32_t, 4> regs{};
  for (const InstructionSet& set : kSets) {
    if (set.bit == kSse4a || !(requested & (uint64_t{1} << set.bit))) continue;
    // One query per run of entries on the same leaf and sub-leaf.
    if (!queried || set.leaf != lastLeaf || set.subleaf != lastSubleaf) {
      regs = cpuid(set.leaf, set.subleaf);
      queried = true;
      lastLeaf = set.leaf;
      lastSubleaf = set.subleaf;
    }
    const uint32_t mask = uint32_t{1} << set.regBit;
    if ((regs[set.reg] & mask) == mask) supported |= uint64_t{1} << set.bit;
  }
  if (requested & (uint64_t{1} << kSse4a)) {
    if (cpuid(0x80000000u, 0)[EAX] >= 0x80000001u && (cpuid(0x80000001u, 0)[ECX] & (1u << 6))) {
      supported |= uint64_t{1} << kSse4a;
    }
  }
  return supported;
}

void instructionSetNames(char* buffer, int32_t size, uint64_t mask) {
  if (!buffer || size < 1) return;
  std::string names;
  for (int bit = 0; bit < kSetCount; ++bit) {
    if (!(mask & (uint64_t{1} << bit))) continue;
    if (!names.empty()) names += ", ";
    names += nameOf(bit);
  }
  const size_t length = std::min(names.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, names.data(), length);
  buffer[length] = '\0';
}

int32_t checkBaselineInstructionSets(char* buffer, int32_t size, const CpuidQuery& cpuid) {
  const uint64_t supported = supportedInstructionSets(kBaseline, cpuid);
  if (supported == kBaseline) return 0;
  if (!buffer || size < 1) return -2;
  if (size > 69) {
    char missing[512];
    instructionSetNames(missing, sizeof missing, kBaseline & ~supported);
    std::snprintf(buffer, static_cast<size_t>(size), "Incompatible CPU detected! Missing instruction sets: %s",
                  missing);
  } else {
    std::snprintf(buffer, static_cast<size_t>(size), "Incompatible CPU detected! (supported: %08x, required: %08x)",
                  static_cast<unsigned>(supported), 63u);
  }
  return -2;
}
