/*
 * Finds how many compute units an AMD adapter has by trying sources from most to least exact. The
 * adapter overload asks the vendor library and passes its answer, or -1, to the other overload,
 * which falls back to a sorted table and then to guesses from the device id and the description.
 * The table is sorted during compilation, and the binary search relies on that order. A result of
 * -1 means that no source matched, so callers have to handle it.
 */
#include "amd_compute_units.h"

#include <algorithm>
#include <array>
#include <cwchar>

#include "kldx/render_log.h"
#include "vendor/ags.h"

namespace kldx {

namespace {

// A key with a revision is (device id << 8) | revision; a key without one is
// the device id alone, which then matches any revision not listed.
constexpr uint32_t withRevision(uint32_t deviceId, uint32_t revision) {
  // The mask keeps an oversized revision from spilling into the device id: 0x73BF with revision
  // 0xC1 gives 0x73BFC1, and so does revision 0x1C1.
  return (deviceId << 8) | (revision & 0xFF);
}

// One table entry; the key comes in either of the two forms described above.
struct ComputeUnitRow {
  uint32_t key;
  int32_t computeUnits;
};

// The array size must equal the number of rows: a larger one would add zero-filled entries, a
// smaller one does not compile. Rows may be written in any order, but a key should appear once,
// since a lookup returns a single match.
constexpr auto kRows = [] {
  std::array<ComputeUnitRow, 57> rows = {{
      {0x73A2, 80},
      {withRevision(0x73A3, 0x00), 60},
      {withRevision(0x73A5, 0xC0), 80},
      {0x73AB, 120},
      {withRevision(0x73AF, 0xC0), 80},
      {withRevision(0x73BF, 0xC0), 80},
      {withRevision(0x73BF, 0xC1), 72},
      {withRevision(0x73BF, 0xC3), 60},
      {withRevision(0x73DF, 0xC0), 40},
      {withRevision(0x73DF, 0xC1), 40},
      {withRevision(0x73DF, 0xC2), 40},
      {withRevision(0x73DF, 0xC3), 40},
      {withRevision(0x73DF, 0xC5), 40},
      {withRevision(0x73DF, 0xCF), 36},
      {withRevision(0x73DF, 0xDF), 36},
      {withRevision(0x73DF, 0xFF), 36},
      {0x73DF, 40},
      {withRevision(0x73E1, 0x00), 28},
      {withRevision(0x73E3, 0x00), 28},
      {withRevision(0x73EF, 0xC0), 32},
      {withRevision(0x73EF, 0xC1), 23},
      {withRevision(0x73EF, 0xC2), 28},
      {withRevision(0x73EF, 0xC3), 32},
      {withRevision(0x73FF, 0xC1), 32},
      {withRevision(0x73FF, 0xC3), 28},
      {withRevision(0x73FF, 0xC7), 28},
      {withRevision(0x73FF, 0xCB), 28},
      {withRevision(0x7421, 0x00), 16},
      {withRevision(0x7422, 0x00), 12},
      {withRevision(0x7423, 0x00), 12},
      {withRevision(0x7423, 0x01), 12},
      {withRevision(0x743F, 0xC1), 16},
      {withRevision(0x743F, 0xC3), 16},
      {withRevision(0x743F, 0xC8), 16},
      {withRevision(0x743F, 0xCC), 16},
      {withRevision(0x743F, 0xD3), 16},
      {withRevision(0x743F, 0xC7), 12},
      {withRevision(0x743F, 0xCE), 12},
      {withRevision(0x743F, 0xCF), 12},
      {withRevision(0x743F, 0xD7), 12},
      {withRevision(0x7448, 0x00), 96},
      {withRevision(0x744A, 0x00), 96},
      {withRevision(0x744C, 0xC8), 96},
      {withRevision(0x744C, 0xCC), 84},
      {withRevision(0x744C, 0xCE), 80},
      {withRevision(0x745E, 0xCC), 70},
      {withRevision(0x7470, 0x00), 48},
      {withRevision(0x747E, 0xC8), 60},
      {withRevision(0x747E, 0xFF), 54},
      {withRevision(0x7480, 0x00), 32},
      {withRevision(0x7480, 0xC0), 32},
      {withRevision(0x7480, 0xC1), 32},
      {withRevision(0x7480, 0xC7), 32},
      {withRevision(0x7480, 0xCF), 32},
      {withRevision(0x7480, 0xC3), 28},
      {withRevision(0x7483, 0xCF), 28},
      {withRevision(0x7489, 0x00), 28},
  }};
  // Required by the binary search in `findRow`. Keys without a revision are the smaller numbers
  // here and end up at the front.
  std::sort(rows.begin(), rows.end(), [](const ComputeUnitRow& a, const ComputeUnitRow& b) { return a.key < b.key; });
  return rows;
}();

// Expects a key in the same form as the table's; a missing key gives -1, which callers tell apart
// by testing for a count above 0.
int32_t findRow(uint32_t key) {
  const auto it = std::lower_bound(kRows.begin(), kRows.end(), key,
                                   [](const ComputeUnitRow& row, uint32_t k) { return row.key < k; });
  // `lower_bound` stops at the first key not below the wanted one, so it may be the end or a
  // different key; both count as missing.
  return it != kRows.end() && it->key == key ? it->computeUnits : -1;
}

}  // namespace

int32_t getAMDComputeUnitCount(uint32_t deviceId, uint32_t revision, std::wstring_view description,
                               int32_t kitComputeUnits) {
  if (kitComputeUnits > 0) return kitComputeUnits;
  // The exact revision has to be tried before the bare id. Device 0x73DF with revision 0xCF finds
  // its own row and gives 36, while the unlisted revision 0xC4 falls through to the bare row and
  // gives 40.
  if (const int32_t units = findRow(withRevision(deviceId, revision)); units > 0) return units;
  if (const int32_t units = findRow(deviceId); units > 0) return units;
  // Tested before the description, so a low id gives 16 whatever the adapter is called.
  if (deviceId < 0x3000) return 16;
  // The leading space in the patterns ties the match to the start of a word.
  const auto contains = [description](std::wstring_view part) { return description.find(part) != description.npos; };
  if (contains(L" RX 7") || contains(L" W7")) return 96;
  if (contains(L" RX 6") || contains(L" W6")) return 80;
  return -1;
}

int32_t getAMDComputeUnitCount(const DXGI_ADAPTER_DESC1& adapter) {
  // Stays -1 if the library cannot be initialised or lists no matching device, which sends the
  // lookup on to the table.
  int32_t kitComputeUnits = -1;
  AGSContext* context = nullptr;
  AGSGPUInfo info{};
  if (agsInitialize(AGS_MAKE_VERSION(6, 2, 0), nullptr, &context, &info) == AGS_SUCCESS) {
    for (int i = 0; i < info.numDevices; ++i) {
      const AGSDeviceInfo& device = info.devices[i];
      if (static_cast<uint32_t>(device.deviceId) == adapter.DeviceId &&
          static_cast<uint32_t>(device.revisionId) == adapter.Revision) {
        // Stopping at the first match is enough: adapters with equal device id and revision are
        // the same model.
        kitComputeUnits = device.numCUs;
        break;
      }
    }
    // Reached only after a successful initialisation, and only once the device list, which belongs
    // to the context, has been read.
    if (agsDeInitialize(context) != AGS_SUCCESS) LogSink::logDebug(&globalLogSink, "Failed to cleanup AGS Library");
  }
  // The description is a fixed array, so the length search is bounded in case no terminator is
  // found. The view points into `adapter`, which outlives the call.
  const size_t length = wcsnlen(adapter.Description, std::size(adapter.Description));
  return getAMDComputeUnitCount(adapter.DeviceId, adapter.Revision, std::wstring_view(adapter.Description, length),
                                kitComputeUnits);
}

}  // namespace kldx
