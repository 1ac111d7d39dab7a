/*
 * Builds a table of plug-in types with their parameters' names, type codes and defaults, filled
 * once per process from the plug-in manager. For each named descriptor, fill registers it with a
 * temporary host, whose registration calls describe; describe makes an instance, reads its
 * interfaces and parameter definitions, and deletes it. Afterwards pluginMetaRegistry hands the
 * table out as const, so its callers only read it.
 */
#include "usdprovider/plugin_meta.h"

#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <mutex>

namespace KUtils {

namespace {

// Plug-in parameters that must offer a texture kind are recorded as that
// texture's type code.
std::int32_t pluginParamCode(std::uint64_t requiredInterface) {
    switch (requiredInterface) {
        case kTextureInterfaceId: return kParamTexture;
        case kTextureFloatInterfaceId: return kParamTextureFloat;
        case kTextureIntInterfaceId: return kParamTextureInt;
        case kTextureVectorInterfaceId: return kParamTextureVector;
        case kTextureMatrixInterfaceId: return kParamTextureMatrix;
        case kTextureTransformInterfaceId: return kParamTextureTransform;
        default: return kParamPlugin;
    }
}

std::int32_t metaTypeCode(const KeloParamDef& def) {
    std::int32_t code = def.type == kParamPlugin ? pluginParamCode(def.acceptedInterface) : def.type;
    // A count of 0 or more marks a list. Codes in the two ranges get a list code of their own, so
    // kParamInt turns into kParamInt + kMetaListOffset; any other list is recorded as
    // kMetaGenericList. A negative count leaves the code as it is.
    if (def.count >= 0) {
        const bool typedList = (code >= kParamInt && code <= kParamTexture) ||
                               (code >= kParamTextureFloat && code <= kParamTextureTransform);
        code = typedList ? code + kMetaListOffset : kMetaGenericList;
    }
    return code;
}

// The declared default of a single value of code 9 or less; "UNKNOWN" otherwise.
KeloUsdValue metaDefault(const KeloParamDef& def, std::int32_t code) {
    KeloUsdValue value;
    if (!def.hasDefault) return value;
    const KeloParamDefault& d = def.defaultValue;
    switch (code) {
        case kParamInt:
        case kParamBool: value.setNumber(d.intValue); break;
        case kParamFloat: value.setNumber(d.floatValue); break;
        case kParamDouble: value.setNumber(d.doubleValue); break;
        case kParamVector: value.setVector(d.vector); break;
        case kParamColor: value.setColor(d.color); break;
        case kParamAColor: value.setAColor(d.acolor); break;
        case kParamMatrix: value.setMatrix(d.matrix); break;
        case kParamTransform: {
            TraceTransform transform{d.transform.m, {d.transform.offset.x, d.transform.offset.y, d.transform.offset.z}};
            value.setTransform(transform);
            break;
        }
        // A text parameter's default is its text, not whether one is declared.
        case kParamString: value.setString(d.text); break;
        default: break;
    }
    return value;
}

}  // namespace

const Kelo::PropertyMetaImpl* PluginMetaData::propertyMeta(const std::string& name) const {
    const auto found = _properties.find(name.c_str());
    return found == _properties.end() ? nullptr : found.value();
}

// The host a descriptor registers with while its meta data is read: its
// registration reads a temporary instance of the type and keeps nothing.
class EnumPluginPropHost final : public PluginHost {
public:
    EnumPluginPropHost(PluginManager& manager, PluginMetaRegistry& registry, PluginMetaData& meta)
        : _registration(manager, registry, meta, *this) {
        addInterface(&_registration, 0);
    }
    // The interface is a member, which is destroyed right after this body, so the host has to let
    // go of it here.
    ~EnumPluginPropHost() override { removeInterface(&_registration); }

    int32_t getApiMajorVersion() const override { return KeloRecordingHost::kApiMajorVersion; }

private:
    struct Registration final : KeloPluginHostInterface {
        Registration(PluginManager& m, PluginMetaRegistry& r, PluginMetaData& d, PluginHost& h)
            : manager(m), registry(r), meta(d), host(h) {}
        PluginBase* getOwner() const override { return &host; }
        int registerPluginDesc(PluginDesc* desc) override {
            if (desc) registry.describe(manager, *desc, host, meta);
            return 1;
        }
        int unregisterPluginDesc(PluginDesc*) override { return 1; }

        PluginManager& manager;
        PluginMetaRegistry& registry;
        PluginMetaData& meta;
        PluginHost& host;
    };
    Registration _registration;
};

void PluginMetaRegistry::fill(PluginManager& manager) {
    class EnumPluginMeta final : public EnumPluginDescCallback {
    public:
        EnumPluginMeta(PluginManager& m, PluginMetaRegistry& r) : manager(m), registry(r) {}
        int32_t visit(PluginDesc* desc) override {
            // The name is the table's key, so a descriptor without one is passed over.
            if (desc && desc->getName()) registry.fill(manager, *desc);
            return 1;
        }

    private:
        PluginManager& manager;
        PluginMetaRegistry& registry;
    };
    EnumPluginMeta callback(manager, *this);
    manager.enumPluginDescs(&callback);
}

void PluginMetaRegistry::fill(PluginManager& manager, PluginDesc& desc) {
    // The first descriptor of a name wins; a second one is skipped. The entry is added before the
    // type is read, so a type whose instance cannot be made still has an entry, with a name but no
    // properties.
    if (find(desc.getName())) return;
    PluginMetaData* meta = add(desc.getName());
    EnumPluginPropHost host(manager, *this, *meta);
    desc.registerPlugin(&host);
    // Undoes the registration while the host still exists, since the host is local to this call.
    desc.unregisterPlugin(&host);
}

const PluginMetaData* PluginMetaRegistry::find(const char* typeName) const {
    if (!typeName) return nullptr;
    const auto found = _byName.find(typeName);
    return found == _byName.end() ? nullptr : found.value();
}

PluginMetaData* PluginMetaRegistry::add(const char* typeName) {
    PluginMetaData* meta = _plugins.allocate(1);
    meta->_name = typeName;
    _byName.insert(typeName, meta);
    return meta;
}

void PluginMetaRegistry::describe(PluginManager& manager, PluginDesc& desc, PluginHost& owner,
                                  PluginMetaData& meta) {
    std::uint64_t instanceId = 0;
    Plugin* instance = manager.newPlugin(desc.getPluginID(), &owner, &instanceId);
    if (!instance) return;
    meta._flags = 0;
    // Bit i stands for entry i of kPluginMetaFlagInterfaces: offering entries 0 and 2 alone gives
    // 1 + 4 = 5. Reordering that table changes the meaning of the flags, and 64 entries are the
    // most that fit.
    for (std::size_t bit = 0; bit < std::size(kPluginMetaFlagInterfaces); ++bit)
        if (instance->getInterface(kPluginMetaFlagInterfaces[bit])) meta._flags |= std::uint64_t{1} << bit;

    const KeloPluginInterface* plugin = getKeloPluginInterface(instance);
    KeloParameterList* list = plugin ? plugin->getParameterList() : nullptr;
    const KeloParameterListDesc* params = list ? list->getListDesc() : nullptr;
    const int count = params ? params->getNumParamDefs() : 0;
    for (int i = 0; i < count; ++i) {
        const KeloParamDef* def = params->getParamDef(i);
        // A definition without a name is left out, and of two with the same name the first is
        // kept.
        if (!def || !def->name || meta._properties.find(def->name) != meta._properties.end()) continue;
        PropertyMetaData* property = _properties.allocate(1);
        property->_name = def->name;
        property->_type = metaTypeCode(*def);
        // Needs _type from the line above, which already tells lists from single values.
        property->_defaultValue = metaDefault(*def, property->_type);
        meta._propertyNames.push_back(property->_name);
        meta._properties.insert(def->name, property);
    }
    manager.deletePlugin(instance);
}

// The table is filled from the manager of the first call; later calls get the same table whatever
// manager they pass. Threads that arrive during the fill wait for it. Nothing run by the fill,
// such as a plug-in's constructor, may call this function, since call_once would then wait on
// itself.
const PluginMetaRegistry& pluginMetaRegistry(PluginManager& manager) {
    static PluginMetaRegistry registry;
    static std::once_flag filled;
    std::call_once(filled, [&] { registry.fill(manager); });
    return registry;
}

}  // namespace KUtils
