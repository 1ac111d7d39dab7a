// Registry functions: code a library runs to fill a registry (such as the
// type registry, key "TfType") once some client subscribes to that key.
// Functions added for a key already subscribed to run at once. Subscribing
// waits while another thread runs the key's functions.
#pragma once

#include "pxr/base/arch/demangle.h"
#include "pxr/pxr.h"

#include <string>

PXR_NAMESPACE_OPEN_SCOPE

class TF_API TfRegistryManager {
public:
    static TfRegistryManager& GetInstance();

    // Runs every function added for the key, now and from now on.
    template <class KeyType>
    void SubscribeTo() {
        SubscribeTo(ArchGetDemangled<KeyType>());
    }
    void SubscribeTo(const std::string& keyName);

private:
    TfRegistryManager() = default;
};

// A library announces itself before adding its functions.
TF_API void Tf_RegistryInitCtor(const char* libraryName);
// Adds `func` of library `libraryName` under the key `keyName` ("TfType");
// it runs once, with null arguments.
TF_API void Tf_RegistryInit_Add(const char* libraryName, void (*func)(void*, void*), const char* keyName);

PXR_NAMESPACE_CLOSE_SCOPE
