// A node of the registry: its identity, where it is defined and its
// properties (inputs and outputs).
#pragma once

#include "pxr/usd/ndr/declare.h"
#include "pxr/usd/ndr/property.h"

// Describes one registry node as a record that the constructor fills and const getters read. The
// constructor takes over the property list and derives the input and output name lists from it, so
// the names match the properties from the start without being searched for again.
PXR_NAMESPACE_OPEN_SCOPE

class NdrNode {
public:
    NdrNode(const NdrIdentifier& identifier, const NdrVersion& version, const std::string& name, const TfToken& family,
            const TfToken& context, const TfToken& sourceType, const std::string& definitionURI,
            const std::string& implementationURI, NdrPropertyUniquePtrVec&& properties,
            const NdrTokenMap& metadata = NdrTokenMap(), const std::string& sourceCode = std::string())
        : _identifier(identifier), _version(version), _name(name), _family(family), _context(context),
          _sourceType(sourceType), _definitionURI(definitionURI), _implementationURI(implementationURI),
          _properties(std::move(properties)), _metadata(metadata), _sourceCode(sourceCode) {
        // Walks the member, because the move in the initializer list has already emptied the
        // parameter. Names keep the order of the properties: input a, output r, input b give
        // inputs a, b and outputs r.
        for (const NdrPropertyUniquePtr& property : _properties) {
            // A null entry stays in _properties but adds no name, so the two name lists together
            // can be shorter than _properties.
            if (!property) continue;
            (property->IsOutput() ? _outputNames : _inputNames).push_back(property->GetName());
        }
    }
    // Virtual because NdrNodeUniquePtr deletes derived nodes through a pointer to NdrNode.
    virtual ~NdrNode() = default;
    NdrNode(const NdrNode&) = delete;
    NdrNode& operator=(const NdrNode&) = delete;

    const NdrIdentifier& GetIdentifier() const { return _identifier; }
    const NdrVersion& GetVersion() const { return _version; }
    const std::string& GetName() const { return _name; }
    const TfToken& GetFamily() const { return _family; }
    const TfToken& GetContext() const { return _context; }
    const TfToken& GetSourceType() const { return _sourceType; }
    // Returns the text given to the constructor; nothing is resolved here.
    const std::string& GetResolvedDefinitionURI() const { return _definitionURI; }
    const std::string& GetResolvedImplementationURI() const { return _implementationURI; }
    const std::string& GetSourceCode() const { return _sourceCode; }
    const NdrTokenMap& GetMetadata() const { return _metadata; }
    virtual bool IsValid() const { return true; }
    const NdrTokenVec& GetInputNames() const { return _inputNames; }
    const NdrTokenVec& GetOutputNames() const { return _outputNames; }

private:
    NdrIdentifier _identifier;
    NdrVersion _version;
    std::string _name;
    TfToken _family;
    TfToken _context;
    TfToken _sourceType;
    std::string _definitionURI;
    std::string _implementationURI;
    NdrPropertyUniquePtrVec _properties;
    NdrTokenMap _metadata;
    std::string _sourceCode;
    NdrTokenVec _inputNames;
    NdrTokenVec _outputNames;
};

PXR_NAMESPACE_CLOSE_SCOPE
