/*
 * Fills a combo box from a fixed table of named sizes, in table order with separators between the
 * groups.
 */
#include "gui/widgets/render/resolution_combo_box.h"

#include <QSize>

namespace {

struct ResolutionPreset {
  const char* text;  // null: a separator
  int width, height;
};

constexpr ResolutionPreset kResolutionPresets[] = {
    {"540p", 960, 540},
    {"HD 720p", 1280, 720},
    {"900p", 1600, 900},
    {"FHD 1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"UHD 4K", 3840, 2160},
    {"UHD 8K", 7680, 4320},
    {nullptr, 0, 0},
    {"PC Video", 640, 480},
    {"NTSC", 720, 486},
    {"PAL", 720, 576},
    {nullptr, 0, 0},
    {"1K Super 35", 1024, 778},
    {"2K Super 35", 2048, 1556},
    {"4K Super 35", 4096, 3112},
    {"8K Super 35", 8192, 6224},
    {nullptr, 0, 0},
    {"1K Cinemascope", 1024, 436},
    {"2K Cinemascope", 2048, 871},
    {"4K Cinemascope", 4096, 1743},
    {"8K Cinemascope", 8192, 3486},
    {nullptr, 0, 0},
    {"1K DCP", 1024, 540},
    {"2K DCP", 2048, 1080},
    {"4K DCP", 4096, 2160},
    {"8K DCP", 8192, 4320},
    {nullptr, 0, 0},
    {"512 Square", 512, 512},
    {"1K Square", 1024, 1024},
    {"2K Square", 2048, 2048},
    {"4K Square", 4096, 4096},
};

}  // namespace

// Each preset's QSize goes into the item's user data, where currentData() finds it. Separators
// hold no size, and reading one yields an invalid QSize of -1 x -1, so readers should test for
// positive sides.
TirselResolutionComboBox::TirselResolutionComboBox(QWidget* parent) : TirselComboBox(parent) {
  for (const ResolutionPreset& preset : kResolutionPresets) {
    // Inserting at count() appends, and the separator takes an index of its own: table rows 0 to 6
    // are sizes, 7 is a separator and "PC Video" is 8.
    if (preset.text == nullptr)
      insertSeparator(count());
    else
      addItem(QString::fromLatin1(preset.text), QSize(preset.width, preset.height));
  }
}
