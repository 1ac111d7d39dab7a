#pragma once
// Helpers shared by the HTTP server, the HTTP client and the pump wire code
// over libevhtp and libevent.

#include <event2/bufferevent.h>
#include <event2/buffer.h>
#include <evhtp/evhtp.h>

#include <cstdint>

#include "morvo_networking/buffer.h"

namespace Morvo::Networking {

// libevhtp stores every hook as one generic function pointer type.
template <class Function>
evhtp_hook asHook(Function* function) {
  return reinterpret_cast<evhtp_hook>(reinterpret_cast<void (*)()>(function));
}

// libevent writes at most 16 KiB per call on a connection by default, so a
// pump chunk of a few hundred KiB costs a write and a loop pass per 16 KiB;
// a connection writes up to 1 MiB per call instead.
inline void allowLargeWrites(bufferevent* connection) {
  constexpr size_t kMaxSingleWrite = size_t{1} << 20;
  bufferevent_set_max_single_write(connection, kMaxSingleWrite);
}

// libevent reads at most 16 KiB per call, so a pump chunk of a few hundred
// KiB costs a read and a loop pass per 16 KiB; a connection reads up to
// 256 KiB per call instead (the reads of `readWithoutSizing` take the first
// 4 KiB on their own, so small requests stay in small chains).
inline void allowLargeReads(bufferevent* connection) {
  constexpr size_t kMaxSingleRead = size_t{256} << 10;
  bufferevent_set_max_single_read(connection, kMaxSingleRead);
}

// Moves `count` bytes (every byte by default) from the front of a libevent
// buffer to the end of `target`: whole chains move without being copied.
inline void moveInto(Buffer& target, evbuffer* source, size_t count = SIZE_MAX) {
  if (!target.getEvbuffer()) {
    // An empty Buffer has no chain yet; one written byte makes it.
    target.append("", 1);
    target.drain(1);
  }
  if (count >= evbuffer_get_length(source))
    evbuffer_add_buffer(target.getEvbuffer(), source);
  else
    evbuffer_remove_buffer(source, target.getEvbuffer(), count);
}

// libevhtp parses one message per read of the socket and leaves the rest of
// a pipelined burst in the connection's input buffer, to be parsed when more
// bytes arrive; at the end of a burst none may ever arrive. Called once a
// connection's output has drained, this parses what is buffered (deferred, so
// that libevhtp first finishes the message it is on). A paused connection is
// resumed by its owner instead.
inline void parseBufferedInput(evhtp_connection_t* connection) {
  if (!connection || !connection->bev || (connection->flags & EVHTP_CONN_FLAG_PAUSED)) return;
  if (evbuffer_get_length(bufferevent_get_input(connection->bev)) == 0) return;
  bufferevent_trigger(connection->bev, EV_READ, BEV_TRIG_DEFER_CALLBACKS | BEV_TRIG_IGNORE_WATERMARKS);
}

}  // namespace Morvo::Networking
