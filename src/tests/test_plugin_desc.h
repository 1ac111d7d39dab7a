#pragma once
// A renderer plug-in type for tests: its name, id and parameter declarations
// given by the test, its instances plain renderer plug-ins unless the test
// makes its own.

#include <kelo/parameter_list.h>

#include <functional>
#include <utility>

namespace kldx_test {

class TestPluginDesc final : public KUtils::KeloPluginDesc {
 public:
  using Declare = std::function<void(KUtils::KeloParameterListDesc&)>;
  using Make = std::function<Plugin*(TestPluginDesc*)>;

  TestPluginDesc(const char* name, uint64_t id, const Declare& declare, Make make = {})
      : name_(name), id_(id), make_(std::move(make)) {
    declare(params_);
    paramListDesc_ = &params_;
  }
  uint64_t getPluginID() const override { return id_; }
  Plugin* newPlugin(void*) override { return make_ ? make_(this) : new KUtils::KeloPlugin(this); }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return name_; }
  const char* getMetaInfo() const override { return ""; }
  const char* getAliases() const override { return nullptr; }

 private:
  const char* name_;
  uint64_t id_;
  Make make_;
  KUtils::KeloParameterListDesc params_;
};

}  // namespace kldx_test
