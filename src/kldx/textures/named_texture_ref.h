#pragma once
// A named texture held in a texture-manager slot (the IES profile store
// keeps one per profile).

#include <cstdint>
#include <utility>

#include "kutils/strings/charstring.h"

namespace kldx {

class TextureReleaser;

class NamedTextureRef {
 public:
  NamedTextureRef() = default;
  NamedTextureRef(KUtils::CharString name, TextureReleaser* manager, int32_t slot, uint8_t flag)
      : name(std::move(name)), manager(manager), slot(slot), flag(flag) {}
  // One holder per slot use.
  NamedTextureRef(const NamedTextureRef&) = delete;
  NamedTextureRef& operator=(const NamedTextureRef&) = delete;
  // Gives the slot back to the manager when one is held, then drops the name.
  ~NamedTextureRef();

  KUtils::CharString name;
  TextureReleaser* manager = nullptr;
  int32_t slot = -1;  // -1: none
  uint8_t flag = 0;
};

}  // namespace kldx
