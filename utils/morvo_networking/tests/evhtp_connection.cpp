// Builds libevhtp connection records for the tests; kept apart from the test
// sources because libevhtp's regex header clashes with the test framework's.
#include <evhtp/evhtp.h>

#include "morvo_networking_private/address_private.h"

namespace Morvo::Networking::testing {

int peerAddressOfSocket(int socket, IP& address) {
  evhtp_connection_t connection{};
  connection.sock = socket;
  return getConnectionPeerAddress(&connection, address);
}

}  // namespace Morvo::Networking::testing
