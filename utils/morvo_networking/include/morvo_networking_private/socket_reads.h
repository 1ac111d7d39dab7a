#pragma once
// Reads of plain TCP connections without libevent's sizing.

struct bufferevent;

namespace Morvo::Networking {

// libevent asks the kernel how many bytes wait (a FIONREAD ioctl) before
// every read of a socket bufferevent. After this call the bufferevent reads
// in one recv of as much as it may take at once instead, and hands the end of
// the stream, errors, time-outs and watermark-limited reads to libevent's own
// read. For socket bufferevents only (not TLS ones); a repeated call does
// nothing.
void readWithoutSizing(bufferevent* bev);

}  // namespace Morvo::Networking
