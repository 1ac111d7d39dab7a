#pragma once
// The two process-wide factors that turn design units into pixels: the GUI
// scale for positions and sizes, the font scale for the wizard's own fonts.
// Both are measured once, before the wizard's first window.

#include <functional>

#include <wx/font.h>

// The probe text whose width decides the factors.
inline constexpr const char* kScaleProbeText = "The quick brown fox jumps over the lazy dog";

double guiScale();
double fontScale();
// A design length v in pixels: floor(v * GUI scale + 0.5).
int scaled(double v);

// Width in pixels of the probe text set in the given font.
using ProbeMeasurer = std::function<int(const wxFont&)>;

// The factors from the probe widths: `wizardFontWidth` in the wizard's
// 16-pixel font, `guiFontWidth` in the system's default GUI font. The GUI
// scale is never below 1. Answers {GUI scale, font scale}.
std::pair<double, double> scaleFactorsFromWidths(int wizardFontWidth, int guiFontWidth);

// Measures the probe widths, the wizard's 16-pixel font (made on the
// system's default GUI font) first, then the default GUI font itself, and
// answers {GUI scale, font scale}; changes no factor.
std::pair<double, double> measureScaleFactors(const ProbeMeasurer& measurer);

// Measures once per process (the first call; later calls return at once),
// the wizard's 16-pixel font first, then the default GUI font. Without a
// measurer the text is measured on a memory DC.
void computeGuiScale(const ProbeMeasurer& measurer = {});

// Pins both factors and marks them measured (tests, which cannot depend on
// the fonts installed).
void setGuiScaleForTests(double gui, double font);

// The base of every font the wizard makes: the system's default GUI font
// unless set otherwise.
const wxFont& guiBaseFont();
void setGuiBaseFont(const wxFont& font);

// The wizard's font factory: the base font, at `pixelHeight` design pixels
// (times the font scale) unless it is -1, with weight 0 unchanged, 2 light,
// 3 bold, anything else normal.
wxFont MakeFont(int pixelHeight, int weight);
