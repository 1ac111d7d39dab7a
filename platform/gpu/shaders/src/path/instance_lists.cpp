/*
 * Decides whether an instance belongs to the list a code names, either by matching the instance
 * index held in the code or by testing one of 64 membership bits in the instance's record.
 */
#include "gpu/path/instance_lists.h"

#include "gpu/path/shadow_kernels.h"
#include "range_types.h"

namespace gpu::shaders {
namespace {

// The record's 64 set-membership bits, two words.
constexpr UINT kInstanceSetBitsOffset = 148;
constexpr uint32_t kListSets = 64;

}  // namespace

bool instanceListed(const Bindings& b, uint32_t code, UINT instance) {
  code &= ~kListInclusive;
  if (code == kListNoObjects) return false;
  if (code & kListSingleInstance) return (code & kListSingleInstanceBits) == (instance & kListSingleInstanceBits);
  if (code >= kListSets) return false;
  if (instance >= b.bufferElements(kSrv, kInstanceRecordsRegister)) return false;
  // Code 37 reads the second word, at byte 152 of the record, and tests bit 5.
  const UINT64 at = UINT64{instance} * kInstanceRecordSize + kInstanceSetBitsOffset + (code / 32) * 4;
  return (b.loadWord(kSrv, kInstanceRecordsRegister, at) >> (code % 32)) & 1;
}

}  // namespace gpu::shaders
