/*
 * Keeps the process-wide GUI and font scales together with the base font, and derives the wizard's
 * fonts from them. computeGuiScale() fills in both factors once from measured text widths; before
 * that they are 1.0. MakeFont() reads the font scale and base font at each call, so fonts made
 * earlier don't follow a later change.
 */
#include "gui_scale.h"

#include <cmath>
#include <mutex>
#include <optional>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

namespace {

struct ScaleState {
  double gui = 1.0;
  double font = 1.0;
  std::once_flag measured;
  std::optional<wxFont> baseFont;
};

ScaleState& state() {
  static ScaleState instance;
  return instance;
}

}  // namespace

double guiScale() { return state().gui; }
double fontScale() { return state().font; }
int scaled(double v) { return static_cast<int>(std::floor(v * state().gui + 0.5)); }

// Widths 580 and 474 give a GUI scale of 474 / 237 = 2.0 and a font scale of 290 / 580 * 2.0 =
// 1.0. A GUI width of 200 gives about 0.84, raised to 1.0 before it enters the font scale.
std::pair<double, double> scaleFactorsFromWidths(int wizardFontWidth, int guiFontWidth) {
  const double font = wizardFontWidth > 0 ? 290.0 / wizardFontWidth : 1.0;
  double gui = guiFontWidth / 237.0;
  if (gui < 1.0) gui = 1.0;
  return {gui, font * gui};
}

std::pair<double, double> measureScaleFactors(const ProbeMeasurer& measurer) {
  const wxFont systemFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // The wizard's font is made on the system font at the current font scale,
  // whatever base font is set; the base font is restored afterwards.
  const std::optional<wxFont> savedBase = state().baseFont;
  const double savedScale = state().font;
  // MakeFont() takes no base font or scale as arguments, so the shared state is swapped for this
  // one call. With a scale of 1.0 the probe font is exactly 16 pixels high.
  state().baseFont = systemFont;
  state().font = 1.0;
  const wxFont wizardFont = MakeFont(16, 1);
  state().baseFont = savedBase;
  state().font = savedScale;
  const int wizardWidth = measurer(wizardFont);
  return scaleFactorsFromWidths(wizardWidth, measurer(systemFont));
}

void computeGuiScale(const ProbeMeasurer& measurer) {
  std::call_once(state().measured, [&] {
    if (measurer) {
      std::tie(state().gui, state().font) = measureScaleFactors(measurer);
      return;
    }
    wxBitmap bitmap(512, 512);
    wxMemoryDC dc(bitmap);
    std::tie(state().gui, state().font) = measureScaleFactors([&dc](const wxFont& font) {
      dc.SetFont(font);
      return dc.GetTextExtent(kScaleProbeText).GetWidth();
    });
  });
}

void setGuiScaleForTests(double gui, double font) {
  // Uses up the flag, so a later computeGuiScale() can't overwrite the pinned values.
  std::call_once(state().measured, [] {});
  state().gui = gui;
  state().font = font;
}

const wxFont& guiBaseFont() {
  if (!state().baseFont) state().baseFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  return *state().baseFont;
}

void setGuiBaseFont(const wxFont& font) { state().baseFont = font; }

wxFont MakeFont(int pixelHeight, int weight) {
  wxFont font = guiBaseFont();
  // At font scale 1.5 a height of 15 becomes floor(22.5 + 0.5) = 23 pixels.
  if (pixelHeight != -1)
    font.SetPixelSize(wxSize(0, static_cast<int>(std::floor(pixelHeight * state().font + 0.5))));
  switch (weight) {
    case 0: break;
    case 2: font.SetWeight(wxFONTWEIGHT_LIGHT); break;
    case 3: font.SetWeight(wxFONTWEIGHT_BOLD); break;
    default: font.SetWeight(wxFONTWEIGHT_NORMAL); break;
  }
  return font;
}
