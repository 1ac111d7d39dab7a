/*
 * Ties Cryptomatte attributes to the layer they describe, so that a header receives just the ones
 * for its own layer. CryptomatteChannelLookup collects pairs of layer name and hex key, and
 * CryptomatteAttrFilter asks it about each string attribute before passing that on to the header.
 * The lookup has to be filled first, since an attribute whose key is not yet known counts as an
 * ordinary one and goes through.
 */
#include "kutils/imgfiles/cryptomatte.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kutils/klimg/attr_parser.h"
#include "kutils/strings/locale_guard.h"

namespace KUtils {

void CryptomatteChannelLookup::add(const char* name, const char* value) {
  if (!name || !value) return;
  const std::string text(name);
  // For "cryptomatte/1a2b3c/name" the slashes are at 11 and 18, and the key is the 6 characters
  // between them. With no first slash the second search is skipped, as npos + 1 would wrap to 0.
  const size_t first = text.find('/'), second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos || text.find('/', second + 1) != std::string::npos) return;
  const std::string key = text.substr(first + 1, second - first - 1);
  if (text.substr(0, first) != "cryptomatte" || text.substr(second + 1) != "name" || key.empty()) return;
  if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return;
  entries_.emplace_back(value, key);
}

// The first matching entry wins. The result points into entries_, so it must not be kept across a
// change to the lookup.
const char* CryptomatteChannelLookup::find(const char* name) const {
  if (!name) return nullptr;
  for (const auto& [layer, key] : entries_) {
    // The closing slash keeps key 1a from matching an attribute of key 1a2b.
    const std::string prefix = "cryptomatte/" + key + "/";
    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) return layer.c_str();
  }
  return nullptr;
}

bool CryptomatteChannelLookup::namesLayerChannel(const char* channelName) const {
  if (!channelName) return false;
  for (const auto& entry : entries_)
    if (std::strncmp(channelName, entry.first.c_str(), entry.first.size()) == 0) return true;
  return false;
}

bool CryptomatteChannelLookup::addTuple(const char* name, const char* value) {
  // A tuple is recognised by inserting it into a header of its own.
  Imf::Header scratch;
  ExrHeaderWrapper wrapper(scratch);
  return wrapper.addTuple(name, value);
}

ErrorCode parseCryptomatteLookup(ErrorCode& out, CryptomatteChannelLookup& lookup, const char* text) {
  kldx::LocaleGuard numericC;
  return AttrParser<CryptomatteChannelLookup>::WriteEXRExtraAttributes(out, lookup, CharString(text));
}

CryptomatteAttrFilter::CryptomatteAttrFilter(const CryptomatteChannelLookup* lookup, Imf::Header& header,
                                             const char* channelName)
    : lookup_(lookup), header_(header) {
  const size_t length = channelName ? std::strlen(channelName) : 0;
  // "CryptoObject00" selects layer "CryptoObject". Any other ending leaves layerName_ empty, and
  // addString then drops every attribute that belongs to a known layer.
  if (length > 2 && std::strcmp(channelName + length - 2, "00") == 0) layerName_.assign(channelName, length - 2);
}

void CryptomatteAttrFilter::addString(const char* name, const char* value) {
  const char* layer = lookup_ ? lookup_->find(name) : nullptr;
  if (!layer || (!layerName_.empty() && layerName_ == layer)) header_.addString(name, value);
}

ErrorCode writeCryptomatteAttributes(ErrorCode& out, CryptomatteAttrFilter& filter, const char* text) {
  kldx::LocaleGuard numericC;
  return AttrParser<CryptomatteAttrFilter>::WriteEXRExtraAttributes(out, filter, CharString(text));
}

}  // namespace KUtils
