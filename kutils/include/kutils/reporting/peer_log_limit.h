#pragma once
// Log lines network peers can cause, held to about one a second per peer
// and kind, and to a few a second of each kind over all peers: a peer that
// sends the same request (or is refused) thousands of times a second, or
// many addresses doing so together, would otherwise fill the log file and
// the log kept in memory, and rotate the user's own lines out of it. A peer
// is its address: the port of "a.b.c.d:port" or "[v6]:port" is left out,
// and IPv6 addresses count by their /64 prefix, which one host can fill
// with addresses. Lines held back are counted and reported as one line
// `... and N more "<kind>" lines from <peer>` once the peer's interval has
// passed (at its next line of that kind or at the next flush); those held
// back by the total of their kind as one line of that kind "from other
// peers". Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KUtils {

class PeerLogLimit {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Writes one line at the caller's level.
  using Sink = std::function<void(int level, const std::string& line)>;
  struct Settings {
    std::chrono::milliseconds interval{1000};
    // Peers and kinds tracked at once; lines of further ones while the
    // table is full are counted with their kind's "other peers".
    size_t maxKeys = 4096;
    // Lines of one kind (counts included) written per interval over all
    // peers.
    size_t linesPerKind = 10;
  };

  explicit PeerLogLimit(Sink sink);
  PeerLogLimit(Sink sink, Settings settings, Clock clock);

  // Writes `line` at `level` unless a line of `kind` from `peer` was written
  // within the interval, or the kind's lines of this interval are written
  // already; a held-back count of that peer and kind is reported first.
  // The kind is a short text that tells the lines apart and is named in the
  // count's line; `peer` is the peer's address (a port is left out).
  void log(std::string_view peer, std::string_view kind, int level, std::string_view line);
  // Reports the counts whose interval has passed; looks at most once an
  // interval, so a loop may call it as often as it wakes.
  void flush();
  // Reports every held-back count now and forgets every peer, so that the
  // next line of any peer is written: a server that stops reports what it
  // held back, and starts again afresh.
  void finish();

  // The peer `text` counts as: its address without a port, an IPv6
  // address as its /64 prefix ("2001:db8:1:2::/64").
  static std::string peerOf(std::string_view text);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point written;
    uint64_t heldBack = 0;
    int level = 0;
    std::string peer;
    std::string kind;
  };
  // One kind over all peers: the lines written in the interval that began
  // at `began`, and those held back by that total.
  struct KindTotal {
    std::chrono::steady_clock::time_point began;
    size_t written = 0;
    uint64_t heldBack = 0;
    int level = 0;
  };
  using Due = std::vector<std::pair<int, std::string>>;
  // The kind's total for an interval that holds `now`; a past interval's
  // held-back count goes to `due` first. The table's lock is held.
  KindTotal& kindTotal(const std::string& kind, std::chrono::steady_clock::time_point now, Due& due);
  // Takes one of the kind's lines of this interval; false when they are
  // all written, with the line counted as held back.
  bool takeLine(KindTotal& total, uint64_t lines, int level);
  // The lines of counts due (every count with `all`), in the order found;
  // the table's lock is held.
  void collectDue(std::chrono::steady_clock::time_point now, Due& due, bool all = false);

  Sink sink_;
  Settings settings_;
  Clock clock_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, KindTotal> kinds_;
  std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace KUtils
