#pragma once
// The toolkit's own check box and radio button behind the value interface
// of the widget set, for installations without the special style.

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include "custom_control.h"

class wxNativeCheckBox : public wxCheckBox, public wxSettableControl {
 public:
  wxNativeCheckBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size)
      : wxCheckBox(parent, id, label, position, size, 0, wxDefaultValidator, "check") {}
  void SetValue(bool value) override { wxCheckBox::SetValue(value); }
  bool GetValue() const override { return wxCheckBox::GetValue(); }
  wxWindow* GetWindow() override { return this; }
};

class wxNativeRadioButton : public wxRadioButton, public wxSettableControl {
 public:
  wxNativeRadioButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, long style)
      : wxRadioButton(parent, id, label, position, wxDefaultSize, style, wxDefaultValidator, "radioButton") {}
  void SetValue(bool value) override { wxRadioButton::SetValue(value); }
  bool GetValue() const override { return wxRadioButton::GetValue(); }
  wxWindow* GetWindow() override { return this; }
};
