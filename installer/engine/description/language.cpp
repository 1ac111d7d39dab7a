// Putting a language of the install description into effect: its strings
// replace the texts of every dialog element that names a string id.

#include "installer.h"
#include "installer_ui.h"

namespace {

// The string of `id`, or null when the language has none.
const std::string* lookup(const Installer::Language& language, int32_t id) {
  // -1 is what the dialog readers store when an element has no string id, so it never reaches the
  // map.
  if (id == -1) return nullptr;
  const auto it = language.strings.find(id);
  return it != language.strings.end() ? &it->second : nullptr;
}

// Every backslash-n pair becomes CR LF.
std::string withLineBreaks(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      result += "\r\n";
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

// A missing or empty string leaves the target alone, so a label cannot be blanked by a language.
void replaceCut(std::string& target, const std::string* text, size_t limit) {
  if (text != nullptr && !text->empty()) target = text->substr(0, limit);
}

}  // namespace

// Changed elements are replaced by copies, not edited, so a front-end holding a pointer from
// getDialogControl or its siblings keeps the old text until it fetches the item again. Where the
// language has no string, the current text stays, even if an earlier language put it there.
void Installer::applyLanguageTexts(DialogDescription& dialog, const Language& language) {
  for (std::shared_ptr<ControlDescription>& control : dialog.controls) {
    const std::string* text = lookup(language, control->langId);
    if (text == nullptr || text->empty()) continue;
    auto copy = std::make_shared<ControlDescription>(*control);
    copy->text = withLineBreaks(*text);
    copy->hasText = true;
    control = std::move(copy);
  }
  for (std::shared_ptr<FieldDescription>& field : dialog.fields) {
    auto copy = std::make_shared<FieldDescription>(*field);
    replaceCut(copy->label, lookup(language, field->langId), 199);
    replaceCut(copy->description, lookup(language, field->descLangId), 511);
    // Tooltips are not cut, and an empty string does clear them, unlike the texts handled by
    // replaceCut.
    if (const std::string* tooltip = lookup(language, field->tooltipLangId)) copy->tooltip = *tooltip;
    replaceCut(copy->content, lookup(language, field->contentLangId), 511);
    field = std::move(copy);
  }
  for (std::shared_ptr<ButtonDescription>& button : dialog.buttons) {
    auto copy = std::make_shared<ButtonDescription>(*button);
    // The language code appears only on a language menu button without a string id; with an id but
    // no string, the label stays.
    if (button->langId != -1)
      replaceCut(copy->label, lookup(language, button->langId), 199);
    else if ((button->style & ButtonDescription::kStyleLanguageMenu) && !language.code.empty())
      copy->label = language.code;
    button = std::move(copy);
  }
  for (DialogDescription& sub : dialog.subDialogs) applyLanguageTexts(sub, language);
}

void Installer::setConsoleFontForLanguage(const Language& language) {
  if (language.requiredFonts.empty()) return;
  const int32_t chosen = chooseRequiredFont(language.requiredFonts);
  if (chosen < 0) return;
  // A terminal's font belongs to the terminal: the choice is only noted.
  log("DEBUG: The terminal keeps its font; the language asks for \"%s\"", language.requiredFonts[size_t(chosen)].c_str());
}

bool Installer::applyLanguage(InstallerUI* ui) {
  // With a single language the texts remain as described, and only the console font is considered.
  if (m_languages.size() <= 1) {
    if (!m_languages.empty() && !m_graphical) setConsoleFontForLanguage(m_languages.front());
    return false;
  }
  const int32_t chosen = getLanguageId();
  // True is returned only when texts were put into effect; asking again for the language already
  // applied gives false.
  if (chosen < 0 || size_t(chosen) >= m_languages.size() || chosen == m_appliedLanguage) return false;
  const Language& language = m_languages[size_t(chosen)];
  if (!m_graphical) setConsoleFontForLanguage(language);
  for (DialogDescription& dialog : m_dialogs) applyLanguageTexts(dialog, language);
  if (m_hasExitConfirmation) {
    // The exit confirmation is not in m_dialogs and needs its own pass, which must come before the
    // front-end rebuilds its controls.
    applyLanguageTexts(m_exitConfirmation, language);
    if (ui != nullptr) ui->createExitConfirmationControls();
  }
  m_appliedLanguage = chosen;
  return true;
}
