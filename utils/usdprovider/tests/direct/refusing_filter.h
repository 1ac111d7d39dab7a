// A plug-in type filter for tests that refuses one type name.
#pragma once

#include <kelo/scene.h>

#include <string>

class RefusingFilter final : public KUtils::ScenePluginFilter {
public:
    explicit RefusingFilter(const char* refused) : _refused(refused) {}
    int acceptPluginType(const KUtils::CharString& type, KUtils::CharString&, int) override {
        return _refused != type.ptr();
    }

private:
    std::string _refused;
};
