#pragma once
// Address helpers shared by the library's modules.

#include "morvo_networking/address_and_port.h"

typedef struct evhtp_connection evhtp_connection_t;

namespace Morvo::Networking {

// The peer address of an HTTP connection: 0 and the address; -1 for a null
// connection, -2 without socket, -3 when the peer address cannot be read,
// -4 for another address family.
MORVO_API int getConnectionPeerAddress(const evhtp_connection_t* connection, IP& address);

// Stores the error of a failed name resolution (a resolver code).
MORVO_API void setResolverError(Err& err, int code);

}  // namespace Morvo::Networking
