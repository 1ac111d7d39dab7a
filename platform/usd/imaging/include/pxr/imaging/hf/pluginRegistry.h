// A registry of plug-ins of one base type. Plug-in classes are defined from
// code with `Define` (nothing is discovered from the environment); a
// plug-in's id is its type name. `GetPlugin` makes a plug-in on first use
// and counts its users; `ReleasePlugin` drops one, deleting the plug-in
// with its last user.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/tf/type.h"
#include "pxr/imaging/hf/pluginBase.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HfPluginRegistry {
public:
    HfPluginRegistry(const HfPluginRegistry&) = delete;
    HfPluginRegistry& operator=(const HfPluginRegistry&) = delete;

    // Defines plug-in class T, deriving from its plug-in base class(es),
    // with a factory that makes it.
    template <class T, class... PluginBases>
    static void Define() {
        TfType::Define<T, TfType::Bases<PluginBases...>>().template SetFactory<_Factory<T>>();
    }

    // The plug-in of that id, made on first use; null when no defined type
    // of that name derives from the base type.
    HfPluginBase* GetPlugin(const TfToken& pluginId);
    void ReleasePlugin(HfPluginBase* plugin);
    bool IsRegisteredPlugin(const TfToken& pluginId) const;

protected:
    explicit HfPluginRegistry(const TfType& pluginBaseType);
    virtual ~HfPluginRegistry();

private:
    class _FactoryBase : public TfType::FactoryBase {
    public:
        virtual std::unique_ptr<HfPluginBase> New() const = 0;
    };
    template <class T>
    class _Factory final : public _FactoryBase {
    public:
        std::unique_ptr<HfPluginBase> New() const override { return std::make_unique<T>(); }
    };
    struct _Entry {
        std::unique_ptr<HfPluginBase> plugin;
        std::size_t users = 0;
    };

    const _FactoryBase* _FactoryOf(const TfToken& pluginId) const;

    TfType _pluginBaseType;
    mutable std::mutex _mutex;
    std::map<TfToken, _Entry> _plugins;
};

PXR_NAMESPACE_CLOSE_SCOPE
