#pragma once
// What the console and the wizard front-ends share: the provider of console
// answers chosen by mode text, a context object, the engine and the value the
// front-end was made with.

#include <memory>

#include "input_provider.h"
#include "installer_ui.h"

class Installer;

class GenericUI : public InstallerUI {
 public:
  GenericUI(bool flag, int value) : m_flag(flag), m_value(value) {}

  void setContext(void* context) { m_context = context; }
  void* getContext() const { return m_context; }
  int ignoresErrors() override { return m_value; }
  const char* className() override { return "GenericUI"; }
  // "uninstall", "autoUninstall", "autoInstall", an answers-file path, or
  // empty for interactive installing; 0 when the provider could be
  // initialised, else 1.
  int initInputProvider(const char* mode) override;

  InputProvider* inputProvider() const { return m_provider.get(); }
  void setInstaller(Installer* installer) { m_installer = installer; }
  Installer* installer() const { return m_installer; }
  bool flag() const { return m_flag; }

 private:
  std::unique_ptr<InputProvider> m_provider;
  bool m_flag;
  int m_value;
  void* m_context = nullptr;
  Installer* m_installer = nullptr;
};
