#pragma once
// Which x86 instruction sets the processor supports, asked through CPUID.
// Each set is a bit of a 64-bit mask (SSE is bit 0, AVX512_BF16 bit 35).

#include <array>
#include <cstdint>
#include <functional>

// EAX, EBX, ECX, EDX of CPUID for a leaf and sub-leaf.
using CpuidQuery = std::function<std::array<uint32_t, 4>(uint32_t leaf, uint32_t subleaf)>;

// The processor's own CPUID.
std::array<uint32_t, 4> executeCpuid(uint32_t leaf, uint32_t subleaf);

// The subset of `requested` that the processor supports.
uint64_t supportedInstructionSets(uint64_t requested, const CpuidQuery& cpuid = executeCpuid);

// The names of the mask's sets in bit order, joined by ", ", cut to
// size - 1 bytes and terminated; nothing for a null buffer or a size below 1.
void instructionSetNames(char* buffer, int32_t size, uint64_t mask);

// 0 when SSE to SSE4.2 are all supported; otherwise -2 with a message in the
// buffer (when one is given).
int32_t checkBaselineInstructionSets(char* buffer, int32_t size, const CpuidQuery& cpuid = executeCpuid);
