#include "kutils/reporting/peer_log_limit.h"

#include <utility>
#include <vector>

namespace KUtils {

namespace {

std::string countLine(uint64_t count, std::string_view peer) {
  return "... and " + std::to_string(count) + " more from " + std::string(peer);
}

}  // namespace

PeerLogLimit::PeerLogLimit(Sink sink) : PeerLogLimit(std::move(sink), Settings{}, &std::chrono::steady_clock::now) {}

PeerLogLimit::PeerLogLimit(Sink sink, Settings settings, Clock clock)
    : sink_(std::move(sink)), settings_(settings), clock_(std::move(clock)) {}

void PeerLogLimit::collectDue(std::chrono::steady_clock::time_point now,
                              std::vector<std::pair<int, std::string>>& due, bool all) {
  lastSweep_ = now;
  for (auto at = entries_.begin(); at != entries_.end();) {
    Entry& entry = at->second;
    if (!all && now - entry.written < settings_.interval) {
      ++at;
      continue;
    }
    if (entry.heldBack > 0) due.emplace_back(entry.level, countLine(entry.heldBack, entry.peer));
    at = entries_.erase(at);
  }
  if (othersHeldBack_ > 0) {
    due.emplace_back(othersLevel_, countLine(othersHeldBack_, "other peers"));
    othersHeldBack_ = 0;
  }
}

void PeerLogLimit::log(std::string_view peer, std::string_view kind, int level, std::string_view line) {
  std::vector<std::pair<int, std::string>> out;
  {
    const std::lock_guard hold(lock_);
    const auto now = clock_();
    // Counts of peers that went quiet are reported by the next line of
    // anyone, at most once an interval.
    if (now - lastSweep_ >= settings_.interval) collectDue(now, out);
    std::string key;
    key.reserve(peer.size() + kind.size() + 1);
    key.append(peer).append(1, '\0').append(kind);
    auto at = entries_.find(key);
    if (at == entries_.end()) {
      if (entries_.size() >= settings_.maxKeys) {
        ++othersHeldBack_;
        othersLevel_ = level;
      } else {
        entries_.emplace(std::move(key), Entry{now, 0, level, std::string(peer)});
        out.emplace_back(level, std::string(line));
      }
    } else if (now - at->second.written >= settings_.interval) {
      if (at->second.heldBack > 0) out.emplace_back(at->second.level, countLine(at->second.heldBack, peer));
      at->second = Entry{now, 0, level, std::string(peer)};
      out.emplace_back(level, std::string(line));
    } else {
      ++at->second.heldBack;
      at->second.level = level;
    }
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

void PeerLogLimit::flush() {
  std::vector<std::pair<int, std::string>> out;
  {
    const std::lock_guard hold(lock_);
    const auto now = clock_();
    if (now - lastSweep_ >= settings_.interval) collectDue(now, out);
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

void PeerLogLimit::finish() {
  std::vector<std::pair<int, std::string>> out;
  {
    const std::lock_guard hold(lock_);
    collectDue(clock_(), out, true);
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

}  // namespace KUtils
