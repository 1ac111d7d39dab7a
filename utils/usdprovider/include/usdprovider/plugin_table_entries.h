// A visit of every entry of a name-to-plug-in table.
#pragma once

#include <kutils/containers/string_hash_map.h>

#include <cstdint>

class Plugin;

namespace KUtils {

// Calls `visit(name, plug-in)` for every occupied entry, in slot order.
template <class Visit>
void forEachPluginEntry(const StringHashMap<::Plugin*>& table, Visit visit) {
    for (std::uint32_t slot = 0; slot < table.bucketCount(); ++slot) {
        if (!table.isUsed(slot)) continue;
        const typename StringHashMap<::Plugin*>::ConstIterator entry(&table, slot);
        visit(entry.key(), entry.value());
    }
}

}  // namespace KUtils
