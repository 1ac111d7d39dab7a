// The languages of the install description: each language's strings by id,
// the default language's own texts collected from the description, and the
// choice among the fonts a language asks for.

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>

#include "installer.h"
#include "kutils/strings/number_text.h"
#include "kutils/documents/pxml.h"

namespace {

struct LocalizedText {
  const char* idAttribute;
  const char* textAttribute;  // null: the element's content
};

// The localizable elements and where their texts are.
const std::vector<LocalizedText>* localizedTexts(const char* tag) {
  static const std::vector<LocalizedText> kContent = {{"LangID", nullptr}};
  static const std::vector<LocalizedText> kField = {
      {"LangID", "Label"}, {"DescLangID", "Description"}, {"TooltipLangID", "Tooltip"}, {"ContentLangID", "Content"}};
  static constexpr const char* kContentTags[] = {"Button", "Text",     "Image",     "HLine",        "RichEditText",
                                                 "Progress", "List",   "TaskLB",    "Border",       "SlideShow",
                                                 "HtmlEditText", "PlainEditText"};
  if (std::strcmp(tag, "Field") == 0) return &kField;
  for (const char* name : kContentTags)
    if (std::strcmp(tag, name) == 0) return &kContent;
  return nullptr;
}

}  // namespace

int fontRequirementEnumProc(const char* family, FontRequirementState& state) {
  const auto it = family ? state.positions.find(family) : state.positions.end();
  if (it != state.positions.end() && (state.best < 0 || it->second < state.best)) state.best = it->second;
  return 1;
}

int32_t chooseRequiredFont(const std::vector<std::string>& fonts) {
  FontRequirementState state;
  for (size_t i = 0; i < fonts.size(); ++i) state.positions.try_emplace(fonts[i], int32_t(i));
  struct Release {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
  };
  // A configuration of our own, released afterwards, not the library's
  // process-wide one.
  std::unique_ptr<FcConfig, Release> config(FcInitLoadConfigAndFonts());
  std::unique_ptr<FcPattern, Release> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, Release> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!config || !pattern || !objects) return -1;
  std::unique_ptr<FcFontSet, Release> families(FcFontList(config.get(), pattern.get(), objects.get()));
  if (!families) return -1;
  for (int i = 0; i < families->nfont; ++i) {
    // A font may carry several family names; each one is a family of its own.
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(families->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
      fontRequirementEnumProc(reinterpret_cast<const char*>(family), state);
  }
  return state.best;
}

int32_t Installer::readLocalization() {
  m_hasLocalization = false;
  m_defaultLanguage = -1;
  m_languages.clear();
  const int32_t localization = m_description->findNextByName("Localization", -1);
  if (localization < 0) return 0;
  KUtils::Table<int32_t> children;
  m_description->getChildren(localization, children);
  if (children.count() == 0) return 0;
  m_languages.resize(size_t(children.count()));
  for (int32_t i = 0; i < children.count(); ++i) {
    const int32_t node = children[i];
    const char* tag = m_description->getNode(node).getName();
    if (std::strcmp(tag, "Lang") != 0) {
      log("ERROR: Unsupported tag <%s> found in the <Localization> tag", tag);
      return 0;
    }
    Language& language = m_languages[size_t(i)];
    const char* name = m_description->getAttribute(node, "Name");
    const char* code = m_description->getAttribute(node, "Code");
    language.name = name ? name : "";
    language.code = code ? code : "";
    if (const char* fonts = m_description->getAttribute(node, "FontRequirement")) {
      std::string_view rest(fonts);
      while (!rest.empty()) {
        const size_t end = std::min(rest.find(';'), rest.size());
        if (end > 0) language.requiredFonts.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
    const char* isDefault = m_description->getAttribute(node, "Default");
    if (m_defaultLanguage < 0 && isDefault != nullptr && *isDefault != '\0' &&
        m_variables.evaluateCondition(isDefault) > 0) {
      m_defaultLanguage = i;
      continue;
    }
    KUtils::Table<int32_t> strings;
    m_description->getChildren(node, strings);
    for (int32_t s = 0; s < strings.count(); ++s) {
      if (std::strcmp(m_description->getNode(strings[s]).getName(), "LS") != 0) continue;
      int32_t id = 0;
      const char* idText = m_description->getAttribute(strings[s], "id");
      if (idText == nullptr || *idText == '\0' || !KUtils::parseInt32(id, idText)) continue;
      const char* text = m_description->getNode(strings[s]).getText();
      language.strings[id] = text ? text : "";
    }
  }
  if (m_defaultLanguage >= 0) {
    Language& language = m_languages[size_t(m_defaultLanguage)];
    for (int32_t node = 0; node < m_description->getNodeCount(); ++node) {
      const std::vector<LocalizedText>* texts = localizedTexts(m_description->getNode(node).getName());
      if (texts == nullptr) continue;
      for (const LocalizedText& entry : *texts) {
        int32_t id = 0;
        const char* idText = m_description->getAttribute(node, entry.idAttribute);
        if (idText == nullptr || !KUtils::parseInt32(id, idText)) continue;
        const char* text = entry.textAttribute ? m_description->getAttribute(node, entry.textAttribute)
                                               : m_description->getNode(node).getText();
        language.strings[id] = text ? text : "";
      }
    }
  }
  m_hasLocalization = m_languages.size() > 1;
  return 0;
}
