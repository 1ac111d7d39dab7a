// What a renderer plug-in type offers: its capability flags and, per
// parameter, the type code and default. A process-wide registry is filled
// once from every descriptor of a plug-in manager, by registering each
// descriptor with a temporary host that reads a temporary instance instead
// of keeping the type; it is only read afterwards, from any thread.
#pragma once

#include "kelo/usd_value.h"

#include <kutils/containers/sequence.h>
#include <kutils/containers/string_hash_map.h>

#include <cstdint>
#include <string>
#include <vector>

class PluginDesc;
class PluginHost;
class PluginManager;

namespace Kelo {

class PropertyMetaImpl {
public:
    virtual ~PropertyMetaImpl() = default;
    virtual std::int32_t type() const = 0;
    virtual std::string name() const = 0;
    virtual KeloUsdValue defaultValue() const = 0;
};

class PluginMetaImpl {
public:
    virtual ~PluginMetaImpl() = default;
    virtual std::string typeName() const = 0;
    // Null for a name the type does not declare.
    virtual const PropertyMetaImpl* propertyMeta(const std::string& name) const = 0;
    // In declaration order, each name once.
    virtual std::vector<std::string> propertyNames() const = 0;
    virtual std::uint64_t flags() const = 0;
};

}  // namespace Kelo

namespace KUtils {

// Capability bits: bit i is set when a plug-in answers kPluginMetaFlagInterfaces[i].
inline constexpr std::uint64_t kPluginMetaFlagInterfaces[] = {
    2004353027, 2004287520, 2004418561, 2004287491, 2004353029, 2004287490, 2005101401, 2004287492, 2004287504,
    2004353026, 2005072101, 2005072106, 2005072103, 2005072105, 2005072102, 2014021801, 0x2005072410};

// Meta type codes beyond the parameter type codes: a list parameter of code c
// (0 to 11, 13 to 17) is c + 100; a list of anything else is the generic list 12.
inline constexpr std::int32_t kMetaListOffset = 100;
inline constexpr std::int32_t kMetaGenericList = 12;

class PropertyMetaData final : public Kelo::PropertyMetaImpl {
public:
    std::int32_t type() const override { return _type; }
    std::string name() const override { return _name; }
    KeloUsdValue defaultValue() const override { return _defaultValue; }

private:
    friend class PluginMetaRegistry;
    std::string _name;
    std::int32_t _type = 0;
    KeloUsdValue _defaultValue;
};

class PluginMetaData final : public Kelo::PluginMetaImpl {
public:
    std::string typeName() const override { return _name; }
    const Kelo::PropertyMetaImpl* propertyMeta(const std::string& name) const override;
    std::vector<std::string> propertyNames() const override { return _propertyNames; }
    std::uint64_t flags() const override { return _flags; }

private:
    friend class PluginMetaRegistry;
    std::string _name;
    std::uint64_t _flags = 0;
    std::vector<std::string> _propertyNames;
    StringHashMap<PropertyMetaData*> _properties;
};

class PluginMetaRegistry {
public:
    PluginMetaRegistry() = default;
    PluginMetaRegistry(const PluginMetaRegistry&) = delete;
    PluginMetaRegistry& operator=(const PluginMetaRegistry&) = delete;

    // Adds every descriptor of the manager whose type name has no entry yet;
    // a name already entered keeps its first meta data.
    void fill(PluginManager& manager);
    // Null for a type without meta data.
    const PluginMetaData* find(const char* typeName) const;

private:
    friend class EnumPluginPropHost;
    // Enters one descriptor, unless its type name already has an entry.
    void fill(PluginManager& manager, PluginDesc& desc);
    PluginMetaData* add(const char* typeName);
    // Records the flags and parameters of `desc`, read from a temporary instance.
    void describe(PluginManager& manager, PluginDesc& desc, PluginHost& owner, PluginMetaData& meta);

    SequenceST<PluginMetaData, 64> _plugins;
    SequenceST<PropertyMetaData, 256> _properties;
    StringHashMap<PluginMetaData*> _byName;
};

// The process-wide registry, filled from `manager` by the first call only.
const PluginMetaRegistry& pluginMetaRegistry(PluginManager& manager);

}  // namespace KUtils
