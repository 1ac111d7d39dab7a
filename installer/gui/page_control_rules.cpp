#include "page_control_rules.h"

#include <chrono>
#include <random>
#include <sstream>

#include <wx/string.h>

#include "gui_scale.h"

wxRect placeControl(const ControlDescription& control, const wxSize& page) {
  const int x = control.hAlign == kAlignRight ? page.x - scaled(control.x) : scaled(control.x);
  const int y = control.vAlign == kAlignBottom ? page.y - scaled(control.y) : scaled(control.y);
  const auto extent = [](int design, int pageExtent, int origin) {
    if (design < 0) return pageExtent + 1 + scaled(design) - origin;
    return design == 0 ? 0 : scaled(design);
  };
  return wxRect(x, y, extent(control.w, page.x, x), extent(control.h, page.y, y));
}

void colourPicture(wxImage& picture, const wxColour& background) {
  const int pixels = picture.GetWidth() * picture.GetHeight();
  unsigned char* rgb = picture.GetData();
  if (picture.HasAlpha()) {
    const unsigned char* alpha = picture.GetAlpha();
    const unsigned char bg[3] = {background.Red(), background.Green(), background.Blue()};
    for (int i = 0; i < pixels; ++i) {
      const float a = alpha[i] / 255.0f;
      for (int c = 0; c < 3; ++c)
        rgb[3 * i + c] = static_cast<unsigned char>(rgb[3 * i + c] * a + bg[c] * (1.0f - a));
    }
    picture.ClearAlpha();
    return;
  }
  for (int i = 0; i < pixels; ++i)
    if (rgb[3 * i] == 240 && rgb[3 * i + 1] == 240 && rgb[3 * i + 2] == 240)
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = 241;
}

SlideShowPicker::SlideShowPicker(std::function<int(int)> random) : random_(std::move(random)) {}

int SlideShowPicker::pick(int count) {
  if (count < 1) return -1;
  int index = random_(count);
  if (last_ == -1) {
    last_ = index;
  } else if (index == last_ && count >= 2) {
    while (index == last_) index = random_(count);
    last_ = index;
  }
  return index;
}

SlideShowPicker& SlideShowPicker::shared() {
  static SlideShowPicker picker([engine = std::minstd_rand(static_cast<unsigned>(
                                     std::chrono::system_clock::now().time_since_epoch().count()))](int count) mutable {
    return std::uniform_int_distribution<int>(0, count - 1)(engine);
  });
  return picker;
}

wxSize taskIconSize(const std::string& details) {
  wxSize size(0, 0);
  std::istringstream items(details);
  for (std::string item; std::getline(items, item, ';');) {
    const size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = item.substr(0, equals);
    const int value = std::atoi(item.c_str() + equals + 1);
    if (key == "size") size = wxSize(value, value);
    if (key == "width") size.x = value;
    if (key == "height") size.y = value;
  }
  return size;
}

ControlTextOptions controlTextOptions(const std::string& details) {
  ControlTextOptions options;
  std::istringstream items(details);
  for (std::string item; std::getline(items, item, ';');) {
    const wxString word(item);
    if (word.IsSameAs("center", false)) options.alignment = ControlTextOptions::kCentre;
    if (word.IsSameAs("right", false)) options.alignment = ControlTextOptions::kRight;
    if (word.IsSameAs("bold", false)) options.fontFlags |= ControlTextOptions::kBold;
    if (word.IsSameAs("italics", false)) options.fontFlags |= ControlTextOptions::kItalic;
  }
  return options;
}

std::string printableControlText(const std::string& expanded) {
  std::string text;
  text.reserve(expanded.size());
  for (const char c : expanded) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\n') || byte == 127) continue;
    text += c;
  }
  return text;
}
