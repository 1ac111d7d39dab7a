// Loading the distributed-rendering library.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "kelo/dr1_api.h"

namespace KUtils {

DR1Library::~DR1Library() {
  // Entry points taken from the library must not be called after this.
  if (handle_ != nullptr) dlclose(handle_);
}

int requestClientRenderData(KeloDR1API* api, const void* request, uint32_t length, void** reply,
                            uint32_t* replyLength) {
  static constexpr int32_t kDataRequest = 0x1001;
  *reply = nullptr;
  *replyLength = 0;
  // The outputs are already cleared here, so every failure leaves a null reply of length 0. Code 1
  // stands for a null interface, a failed send and answer 0x2003 alike.
  if (api == nullptr) return 1;
  ErrorCode error;
  DRMessageRecord answer;
  api->sendMessageToClient(&error, &answer, kDataRequest, 0, 0, 0, request, static_cast<int32_t>(length), 1);
  if (error) return 1;
  switch (answer.type) {
    // Here the answer's buffer passes to the caller. The other branches release theirs with free,
    // so the caller must release this one the same way.
    case 0x2000:
      *reply = answer.data;
      *replyLength = static_cast<uint32_t>(answer.dataLength);
      return 0;
    case 0x2001:
      std::free(answer.data);
      return 3;
    case 0x2002:
      std::free(answer.data);
      return 2;
    case 0x2003:
      std::free(answer.data);
      return 1;
    default:
      std::free(answer.data);
      return 4;
  }
}

// Fills the library record only after the four required entry points are found, so a failed load
// leaves it unchanged and may be tried again. When a handle is already held, the call succeeds
// without looking at the folder.
ErrorCode loadDR1LibEx(const char* folder, DR1Library& library) {
  static constexpr const char* kWhere = "loadDR1LibEx";
  if (library.handle_ != nullptr) return ErrorCode();
  const std::string path = std::string(folder != nullptr ? folder : ".") + "/libkelo_dr1.so";
  // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
  // keeps the library's symbols out of later lookups by other libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return ErrorCode(kWhere, -1, "Cannot load %s: %s", path.c_str(), dlerror());
  const auto find = [&](const char* name) { return dlsym(handle, name); };
  void* initServer = find("initServer");
  void* doneServer = find("doneServer");
  void* initClient = find("initClient");
  void* doneClient = find("doneClient");
  if (initServer == nullptr || doneServer == nullptr || initClient == nullptr || doneClient == nullptr) {
    dlclose(handle);
    return ErrorCode(kWhere, -1, "%s lacks a distributed-rendering entry point", path.c_str());
  }
  library.handle_ = handle;
  library.initServer = reinterpret_cast<DRInitServerFn>(initServer);
  library.doneServer = reinterpret_cast<DRDoneServerFn>(doneServer);
  library.initClient = reinterpret_cast<DRInitClientFn>(initClient);
  library.doneClient = reinterpret_cast<DRDoneClientFn>(doneClient);
  // This entry is optional: it stays null when the library lacks it, so test it before calling.
  library.setAnnounceAddress = reinterpret_cast<DRSetAnnounceAddressFn>(find("setAnnounceAddress"));
  return ErrorCode();
}

}  // namespace KUtils
