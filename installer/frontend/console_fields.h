#pragma once
// The console's dialog fields: each asks one field of the install
// description through the input provider, checks the answer where its kind
// requires and writes it into the field's installer variable.

#include "description/dialog_description.h"

class InputProvider;
class Installer;

namespace ConsoleInterface {

class ConsoleField {
 public:
  virtual ~ConsoleField() = default;
  // 1 when the field was asked (its variable written), 0 when its condition
  // hid it.
  virtual int show(const FieldDescription& field, InputProvider& provider, Installer& installer) = 0;
};

class CheckboxField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class RadioField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class DropdownField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class PlainTextField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class PasswordField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class DirectoryField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

class DiskSpaceField final : public ConsoleField {
 public:
  int show(const FieldDescription& field, InputProvider& provider, Installer& installer) override;
};

// Trims white space, writes '/' for every separator and collapses runs of
// separators (a leading pair stays), in place.
void cleanPath(std::string& path);
// A non-empty path that, with kPathValidation, holds only characters
// allowed in paths and, with kAccessCheck, whose nearest existing folder is
// writable.
bool validateDirectoryPath(const char* path, int32_t flags);

}  // namespace ConsoleInterface
