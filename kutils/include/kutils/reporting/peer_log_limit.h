#pragma once
// Log lines a network peer can cause, held to about one a second per peer
// and kind: a peer that sends the same request (or is refused) thousands of
// times a second would otherwise fill the log file and the log kept in
// memory. Lines held back are counted and reported as one line "... and N
// more from <peer>" once the peer's interval has passed (at its next line
// of that kind or at the next flush). Thread-safe.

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
    // table is full are counted together as "other peers".
    size_t maxKeys = 4096;
  };

  explicit PeerLogLimit(Sink sink);
  PeerLogLimit(Sink sink, Settings settings, Clock clock);

  // Writes `line` at `level` unless a line of `kind` from `peer` was written
  // within the interval; a held-back count of that peer and kind is
  // reported first. The kind is any text that tells the lines apart (their
  // format, for instance); `peer` is named in the count's line.
  void log(std::string_view peer, std::string_view kind, int level, std::string_view line);
  // Reports the counts whose interval has passed; looks at most once an
  // interval, so a loop may call it as often as it wakes.
  void flush();
  // Reports every held-back count now and forgets every peer, so that the
  // next line of any peer is written: a server that stops reports what it
  // held back, and starts again afresh.
  void finish();

 private:
  struct Entry {
    std::chrono::steady_clock::time_point written;
    uint64_t heldBack = 0;
    int level = 0;
    std::string peer;
  };
  // The lines of counts due (every count with `all`), in the order found;
  // the table's lock is held.
  void collectDue(std::chrono::steady_clock::time_point now, std::vector<std::pair<int, std::string>>& due,
                  bool all = false);

  Sink sink_;
  Settings settings_;
  Clock clock_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
  std::chrono::steady_clock::time_point lastSweep_{};
  uint64_t othersHeldBack_ = 0;
  int othersLevel_ = 0;
};

}  // namespace KUtils
