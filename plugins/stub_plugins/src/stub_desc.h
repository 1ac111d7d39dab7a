#pragma once
// The descriptor and instance classes that every placeholder type shares.
// A descriptor answers its type's name, type id and kind ids from its table
// row and holds the type's parameter-list description by value; an instance
// only holds a parameter list made from that description.

#include <kelo/parameter_list.h>

#include "stub_tables.h"

namespace stub_plugins {

class StubPluginDesc final : public KUtils::KeloPluginDesc {
 public:
  // Declares the type's parameters in row order. A failing declaration
  // propagates after the description has been destroyed.
  explicit StubPluginDesc(const TypeRow& type);

  uint64_t getPluginID() const override { return type_.typeId; }
  Plugin* newPlugin(void* argument) override;
  bool supportsInterface(uint64_t interfaceId) const override;
  const char* getName() const override { return type_.name; }
  // The meta slot of every placeholder type.
  const char* getMetaInfo() const override { return "Dummy"; }
  const char* getAliases() const override { return nullptr; }

  // One of the type's kind ids (2004287487 is not one).
  bool isKindId(uint64_t interfaceId) const;

 private:
  const TypeRow& type_;
  KUtils::KeloParameterListDesc params_;
};

class StubPlugin final : public KUtils::KeloPlugin {
 public:
  explicit StubPlugin(StubPluginDesc* desc) : KeloPlugin(desc) {}

  // A kind id of the type answers the kind marker, which says only that the
  // instance counts as a plug-in of that kind; then the plug-in interface,
  // then the interfaces added to the instance.
  PluginInterface* getInterface(uint64_t interfaceId) const override;
};

// Issues the declaring operation of one row.
void declareRow(KUtils::KeloParameterListDesc& params, const ParamRow& row);

}  // namespace stub_plugins
