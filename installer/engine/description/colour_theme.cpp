#include "description/colour_theme.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "installer.h"
#include "kutils/documents/pxml.h"

const std::array<const char*, ColourTheme::kColourCount> ColourTheme::kNames = {
    "DialogBackground",      "DialogForeground",        "ListBackground",
    "InputBoxBackground",    "InputBoxText",            "LinkButtons",
    "ButtonsBackground",     "ButtonsText",             "ActiveButtonsBackground",
    "ActiveButtonsText",     "ActiveText",              "InactiveText",
    "HighlightedText",       "ProgressBarForeground",   "ProgressBarBackground",
    "FieldForeground",       "FieldBackground",         "InvalidFieldForeground",
    "InvalidFieldBackground", "StaticElements",         "DefaultButtonBackground",
    "DefaultButtonText",     "DefaultActiveButtonBackground", "DefaultActiveButtonText",
    "CheckBoxTextOff",       "CheckBoxTextOn",          "CheckBoxPadOff",
    "CheckBoxPadOn",         "CheckBoxPadHovered",      "CheckBoxCheckMark",
    "DisabledButtonsBackground"};

int32_t parseColour(const char* text, const char* opacity) {
  const uint32_t rgb = uint32_t(std::strtoul(text ? text : "", nullptr, 16)) & 0xFFFFFF;
  uint32_t alpha = 255;
  if (opacity != nullptr && *opacity != '\0') {
    const size_t length = std::strlen(opacity);
    if (opacity[length - 1] == '%') {
      char* end = nullptr;
      const unsigned long percent = std::strtoul(opacity, &end, 10);
      alpha = end == opacity ? 255 : uint32_t(std::min(percent, 100ul) * 255 / 100);
    } else {
      alpha = uint32_t(std::min(std::strtoul(opacity, nullptr, 16), 255ul));
    }
  }
  // RRGGBB becomes red in the lowest byte.
  const uint32_t value = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | (alpha << 24);
  return int32_t(value);
}

int32_t colourFromAttribute(const ColourTheme& theme, const char* text, const char* opacity) {
  if (text == nullptr) return ColourTheme::kUnset;
  if (strncasecmp(text, "Group:", 6) == 0) {
    const auto it = theme.groups.find(text + 6);
    return it == theme.groups.end() ? ColourTheme::kUnset : it->second;
  }
  return parseColour(text, opacity);
}

int32_t themeColourByIndex(const ColourTheme& theme, int32_t index, const char* groupName) {
  if (index >= 0 && index < ColourTheme::kColourCount) return theme.colours[size_t(index)];
  if (index == ColourTheme::kGroupIndex && groupName != nullptr) {
    const auto it = theme.groups.find(groupName);
    return it == theme.groups.end() ? ColourTheme::kUnset : it->second;
  }
  return ColourTheme::kUnset;
}

int32_t Installer::readColourTheme() {
  for (int32_t theme = -1; (theme = m_description->findNextByName("ColourTheme", theme)) >= 0;) {
    const char* themeCondition = m_description->getAttribute(theme, "Condition");
    if (themeCondition != nullptr && *themeCondition != '\0' && m_variables.evaluateCondition(themeCondition) <= 0)
      continue;
    m_hasColourTheme = true;
    KUtils::Table<int32_t> children;
    m_description->getChildren(theme, children);
    std::vector<int32_t> ordered;
    // Groups first, so that the other colours may refer to them.
    for (int32_t i = 0; i < children.count(); ++i)
      if (std::strcmp(m_description->getNode(children[i]).getName(), "CustomGroup") == 0) ordered.push_back(children[i]);
    for (int32_t i = 0; i < children.count(); ++i)
      if (std::strcmp(m_description->getNode(children[i]).getName(), "CustomGroup") != 0) ordered.push_back(children[i]);
    for (const int32_t child : ordered) {
      const char* text = m_description->getNode(child).getText();
      const char* condition = m_description->getAttribute(child, "Condition");
      if (text == nullptr || *text == '\0' || (condition && *condition && m_variables.evaluateCondition(condition) <= 0))
        continue;
      const int32_t colour = colourFromAttribute(m_theme, text, m_description->getAttribute(child, "Opacity"));
      const char* tag = m_description->getNode(child).getName();
      if (std::strcmp(tag, "CustomGroup") == 0) {
        const char* name = m_description->getAttribute(child, "Name");
        if (name == nullptr || *name == '\0')
          log("WARNING: Theme custom group tag is missing 'Name' attribute!");
        else
          m_theme.groups[name] = colour;
        continue;
      }
      const auto slot = std::find_if(ColourTheme::kNames.begin(), ColourTheme::kNames.end(),
                                     [&](const char* name) { return strcasecmp(name, tag) == 0; });
      if (slot == ColourTheme::kNames.end())
        log("WARNING: Colour theme tag is not supported by installer: \"%s\"", tag);
      else
        m_theme.colours[size_t(slot - ColourTheme::kNames.begin())] = colour;
    }
  }
  return 0;
}
