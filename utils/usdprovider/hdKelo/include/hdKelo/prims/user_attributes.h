// The binary list of user attributes a geometry node carries in
// "user_attributes_bin": each entry a name, a type byte and a compact
// payload, the list ended by an empty name and handed over as ints.
#pragma once

#include "hdKelo/exporter/node.h"

#include "pxr/base/gf/vec3f.h"

#include <cstdint>
#include <string>
#include <vector>

class HdKeloExporterInterface;

class HdKeloUserAttributeWriter {
public:
    void addInt(const std::string& name, int value);
    void addFloat(const std::string& name, float value);
    void addVector(const std::string& name, const PXR_NS::GfVec3f& value);
    void addString(const std::string& name, const std::string& value);
    bool empty() const noexcept { return bytes.empty(); }
    // The bytes with the terminating empty name, four to an int in order;
    // empty when no entry was added.
    std::vector<int> finish() const;

private:
    void putName(const std::string& name, std::uint8_t type);
    template <class T>
    void putRaw(const T& value);

    std::vector<std::uint8_t> bytes;
};

// The user attributes of a prim's constant and instance-rate primvars, under
// the renderer's names, for "user_attributes_bin".
std::vector<int> buildUserAttributes(const HdKeloNode& exportState, HdKeloExporterInterface& exporter);
