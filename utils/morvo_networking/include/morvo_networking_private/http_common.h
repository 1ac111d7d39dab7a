#pragma once
// Helpers shared by the HTTP server and client over libevhtp and libevent.

#include <evhtp/evhtp.h>

#include "morvo_networking/buffer.h"

namespace Morvo::Networking {

// libevhtp stores every hook as one generic function pointer type.
template <class Function>
evhtp_hook asHook(Function* function) {
  return reinterpret_cast<evhtp_hook>(reinterpret_cast<void (*)()>(function));
}

// Moves every byte of a libevent buffer to the end of `target` without
// copying them.
inline void moveInto(Buffer& target, evbuffer* source) {
  if (!target.getEvbuffer()) {
    // An empty Buffer has no chain yet; one written byte makes it.
    target.append("", 1);
    target.drain(1);
  }
  evbuffer_add_buffer(target.getEvbuffer(), source);
}

}  // namespace Morvo::Networking
