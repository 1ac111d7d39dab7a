#include "morvo_networking_private/socket_reads.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_struct.h>
#include <event2/event.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace Morvo::Networking {

namespace {

// libevent's read callback of socket bufferevents, the same function for
// every one: what the reads below hand over to.
std::atomic<event_callback_fn> g_libeventRead{nullptr};

// The first recv of a wake-up takes at most this much, so that a request of
// a few hundred bytes costs a small chain rather than one of all a read may
// take; a read that fills it goes on with the rest.
constexpr ev_ssize_t kFirstRead = 4096;

// One recv into fresh space at the end of the input; what recv returned.
ssize_t receiveInto(evbuffer* input, evutil_socket_t fd, ev_ssize_t size) {
  evbuffer_iovec space{};
  if (evbuffer_reserve_space(input, size, &space, 1) != 1) {
    errno = ENOMEM;
    return -1;
  }
  const ssize_t got = ::recv(fd, space.iov_base, std::min(space.iov_len, static_cast<size_t>(size)), 0);
  space.iov_len = got > 0 ? static_cast<size_t>(got) : 0;
  evbuffer_commit_space(input, &space, 1);
  return got;
}

void readUnsized(evutil_socket_t fd, short what, void* argument) {
  auto* bev = static_cast<bufferevent*>(argument);
  const event_callback_fn libeventRead = g_libeventRead.load(std::memory_order_relaxed);
  size_t low = 0;
  size_t high = 0;
  bufferevent_getwatermark(bev, EV_READ, &low, &high);
  const ev_ssize_t allowed = bufferevent_get_max_to_read(bev);
  // Time-outs and reads limited by a high watermark stay libevent's.
  if (what != EV_READ || high != 0 || allowed <= 0) {
    libeventRead(fd, what, argument);
    return;
  }
  evbuffer* input = bufferevent_get_input(bev);
  // libevent keeps the end of a socket's input frozen outside its own read
  // callback.
  evbuffer_unfreeze(input, 0);
  const ev_ssize_t first = std::min(allowed, kFirstRead);
  ssize_t got = receiveInto(input, fd, first);
  if (got == first && allowed > first) {
    const ssize_t more = receiveInto(input, fd, allowed - first);
    if (more > 0) got += more;
  }
  evbuffer_freeze(input, 0);
  if (got > 0) {
    bufferevent_trigger(bev, EV_READ, 0);
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // The end of the stream or an error: libevent's read finds it again and
  // reports it through the event callback.
  libeventRead(fd, what, argument);
}

}  // namespace

void readWithoutSizing(bufferevent* bev) {
  event* read = &bev->ev_read;
  const event_callback_fn current = event_get_callback(read);
  if (current == &readUnsized) return;
  event_callback_fn expected = nullptr;
  if (!g_libeventRead.compare_exchange_strong(expected, current) && expected != current) return;
  const short events = event_get_events(read);
  const short enabled = bev->enabled & EV_READ;
  if (enabled) bufferevent_disable(bev, EV_READ);
  event_assign(read, event_get_base(read), event_get_fd(read), events, &readUnsized, bev);
  if (enabled) bufferevent_enable(bev, EV_READ);
}

}  // namespace Morvo::Networking
