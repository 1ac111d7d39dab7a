#include "kutils/reporting/peer_log_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace KUtils {

namespace {

std::string countLine(uint64_t count, std::string_view kind, std::string_view peer) {
  return "... and " + std::to_string(count) + " more \"" + std::string(kind) + "\" lines from " + std::string(peer);
}

constexpr std::string_view kOtherPeers = "other peers";

}  // namespace

std::string PeerLogLimit::peerOf(std::string_view text) {
  std::string address(text);
  if (!address.empty() && address.front() == '[') {
    // "[v6]:port"
    address = address.substr(1, address.find(']') - 1);
  } else if (std::count(address.begin(), address.end(), ':') == 1) {
    // "a.b.c.d:port"
    address.resize(address.find(':'));
  }
  const std::string bare = address.substr(0, address.find('%'));
  in6_addr v6{};
  if (bare.find(':') == std::string::npos || ::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return address;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char v4[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, v6.s6_addr + 12, v4, sizeof v4);
    return v4;
  }
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  char prefix[INET6_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET6, &v6, prefix, sizeof prefix);
  return std::string(prefix) + "/64";
}

PeerLogLimit::PeerLogLimit(Sink sink) : PeerLogLimit(std::move(sink), Settings{}, &std::chrono::steady_clock::now) {}

PeerLogLimit::PeerLogLimit(Sink sink, Settings settings, Clock clock)
    : sink_(std::move(sink)), settings_(settings), clock_(std::move(clock)) {}

PeerLogLimit::KindTotal& PeerLogLimit::kindTotal(const std::string& kind, std::chrono::steady_clock::time_point now,
                                                 Due& due) {
  auto at = kinds_.find(kind);
  if (at == kinds_.end()) {
    // The kinds are the callers' own texts; past the table's size they
    // share one total.
    at = kinds_.emplace(kinds_.size() < settings_.maxKeys ? kind : std::string(kOtherPeers), KindTotal{now, 0, 0, 0})
             .first;
  }
  KindTotal& total = at->second;
  if (now - total.began >= settings_.interval) {
    if (total.heldBack > 0) due.emplace_back(total.level, countLine(total.heldBack, at->first, kOtherPeers));
    total = KindTotal{now, 0, 0, 0};
  }
  return total;
}

bool PeerLogLimit::takeLine(KindTotal& total, uint64_t lines, int level) {
  if (total.written < settings_.linesPerKind) {
    ++total.written;
    return true;
  }
  total.heldBack += lines;
  total.level = level;
  return false;
}

void PeerLogLimit::collectDue(std::chrono::steady_clock::time_point now, Due& due, bool all) {
  lastSweep_ = now;
  for (auto at = entries_.begin(); at != entries_.end();) {
    Entry& entry = at->second;
    if (!all && now - entry.written < settings_.interval) {
      ++at;
      continue;
    }
    if (entry.heldBack > 0) {
      KindTotal& total = kindTotal(entry.kind, now, due);
      if (all || takeLine(total, entry.heldBack, entry.level))
        due.emplace_back(entry.level, countLine(entry.heldBack, entry.kind, entry.peer));
    }
    at = entries_.erase(at);
  }
  for (auto at = kinds_.begin(); at != kinds_.end();) {
    KindTotal& total = at->second;
    if (!all && now - total.began < settings_.interval) {
      ++at;
      continue;
    }
    if (total.heldBack > 0) due.emplace_back(total.level, countLine(total.heldBack, at->first, kOtherPeers));
    at = kinds_.erase(at);
  }
}

void PeerLogLimit::log(std::string_view peer, std::string_view kind, int level, std::string_view line) {
  Due out;
  {
    const std::lock_guard hold(lock_);
    const auto now = clock_();
    // Counts of peers that went quiet are reported by the next line of
    // anyone, at most once an interval.
    if (now - lastSweep_ >= settings_.interval) collectDue(now, out);
    const std::string who = peerOf(peer);
    const std::string kindText(kind);
    std::string key;
    key.reserve(who.size() + kind.size() + 1);
    key.append(who).append(1, '\0').append(kind);
    auto at = entries_.find(key);
    if (at != entries_.end() && now - at->second.written < settings_.interval) {
      ++at->second.heldBack;
      at->second.level = level;
    } else {
      KindTotal& total = kindTotal(kindText, now, out);
      if (at == entries_.end()) {
        // A peer past the table's size is counted with its kind's other
        // peers, so that many addresses cannot grow the table.
        if (entries_.size() >= settings_.maxKeys) {
          ++total.heldBack;
          total.level = level;
        } else if (takeLine(total, 1, level)) {
          entries_.emplace(std::move(key), Entry{now, 0, level, who, kindText});
          out.emplace_back(level, std::string(line));
        }
      } else if (takeLine(total, 1, level)) {
        if (at->second.heldBack > 0) out.emplace_back(at->second.level, countLine(at->second.heldBack, kind, who));
        at->second = Entry{now, 0, level, who, kindText};
        out.emplace_back(level, std::string(line));
      }
    }
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

void PeerLogLimit::flush() {
  Due out;
  {
    const std::lock_guard hold(lock_);
    const auto now = clock_();
    if (now - lastSweep_ >= settings_.interval) collectDue(now, out);
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

void PeerLogLimit::finish() {
  Due out;
  {
    const std::lock_guard hold(lock_);
    collectDue(clock_(), out, true);
  }
  for (const auto& [lineLevel, text] : out) sink_(lineLevel, text);
}

}  // namespace KUtils
