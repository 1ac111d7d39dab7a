// Where the parameters made during a translation live: the store owns them
// for as long as the scene, and the plug-ins that use them never delete them.
#pragma once

#include <kelo/parameter.h>

#include <memory>

namespace KUtils {

class ParameterOwnership {
public:
    virtual void adopt(std::unique_ptr<KeloPluginParameter> parameter) = 0;

protected:
    ~ParameterOwnership() = default;
};

}  // namespace KUtils
