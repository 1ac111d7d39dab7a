/*
 * Wraps typed values in variants and sends them all through one lookup by name, where a null
 * property ends the write. The setters are const because they change the list's properties, not
 * the writer.
 */
#pragma once
// Writes renderer options by name; options the list does not declare, and
// every write without a list, are skipped.

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "props/kldx_property.h"
#include "props/kldx_variant.h"

namespace kldx {

class RendererOptionWriter {
 public:
  explicit RendererOptionWriter(PropertyList* options) : options_(options) {}

  Property* find(const char* name) const { return options_ ? options_->find(name) : nullptr; }
  void set(const char* name, const Variant& value) const {
    if (Property* p = find(name)) p->setValue(value);
  }
  void setBool(const char* name, bool on) const { set(name, Variant(on)); }
  void setInt(const char* name, int32_t value) const { set(name, Variant(value)); }
  void setFloat(const char* name, float value) const {
    Variant v;
    v.setFloat(value);
    set(name, v);
  }
  void setColor(const char* name, const KUtils::Color& c) const {
    Variant v;
    // The variant must hold a colour before asColor() gives the reference assigned through.
    v.resetType(Variant::Type::Color);
    v.asColor() = c;
    set(name, v);
  }
  void setString(const char* name, const char* text) const { set(name, Variant(KUtils::CharString(text))); }

 private:
  // Borrowed and possibly null; a list given here must outlive the writer.
  PropertyList* options_;
};

}  // namespace kldx
