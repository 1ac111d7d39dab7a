#pragma once
// One line of text whose braced parts are links; each link runs a button
// action of the dialog manager.

#include <string>
#include <vector>

#include "dialog_field.h"

class wxSpecialLinkButton;

class TextWithLinksField : public DialogField {
 public:
  struct TextLink {
    int windowId = 0;
    wxSpecialLinkButton* button = nullptr;
    std::string action;  // empty: the link never reacts
  };

  using DialogField::DialogField;

  void onControlEvent(int windowId) override;
  void create(int x, int* y, int* nextWindowId, bool shown) override;
  void destroyControls() override;
  void setEnabled(bool enabled) override;
  void raise() override;
  void loadValue() override {}
  void storeValue() override {}
  void layout(int* y) override;
  bool isValid() override { return true; }
  void setShown(bool shown) override;

  const std::vector<wxWindow*>& texts() const { return texts_; }
  const std::vector<TextLink>& links() const { return links_; }

 private:
  template <typename Action>
  void forEachControl(Action action);

  std::vector<wxWindow*> texts_;
  std::vector<TextLink> links_;
};

// The pieces of a text split at every '{' and '}': the odd ones are links.
std::vector<std::string> splitLinkPieces(const std::string& content);
