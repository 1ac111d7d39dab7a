// A parameter store for tests: keeps every parameter it is given, in order.
#pragma once

#include "usdsupport/usd_export.h"

#include <memory>
#include <vector>

class KeptParams final : public KUtils::ParameterOwnership {
public:
    void adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter) override { kept.push_back(std::move(parameter)); }
    std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> kept;
};
