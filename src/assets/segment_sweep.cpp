/*
 * Sorts the end points of the segments from left to right and walks them, keeping an ordered set
 * of the segments open at the current event. The set's ordering reads the event from at_, so at_
 * has to move before a segment is inserted. A pair is tested when it becomes adjacent, either by
 * an insertion or because the segment between the two leaves, and the first crossing found ends
 * the walk.
 */
#include "assets/segment_sweep.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

namespace kldx {

namespace {

// Equal x falls back to y, so a vertical segment is stored lower end first, as the clamp in
// heightAt requires.
bool leftOfPoint(const PolygonPoint& a, const PolygonPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// The segments with their left end first, ordered along the sweep line at
// the current event: by height there, then by slope (the order just right
// of the event), then by index.
class SegmentSweep {
 public:
  explicit SegmentSweep(std::span<const PolygonSegment> segments) {
    for (const auto& [a, b] : segments) {
      if (a.x == b.x && a.y == b.y) continue;
      segments_.push_back(leftOfPoint(a, b) ? PolygonSegment{a, b} : PolygonSegment{b, a});
    }
  }

  bool anyCross() {
    struct Event {
      PolygonPoint at;
      bool leaves;
      size_t segment;
    };
    std::vector<Event> events;
    events.reserve(2 * segments_.size());
    for (size_t s = 0; s < segments_.size(); ++s) {
      events.push_back({segments_[s].first, false, s});
      events.push_back({segments_[s].second, true, s});
    }
    // At one point the segments ending there leave before those starting
    // there come in.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      if (a.at.x != b.at.x || a.at.y != b.at.y) return leftOfPoint(a.at, b.at);
      return a.leaves > b.leaves;
    });
    Status status(Order{this});
    std::vector<Status::iterator> where(segments_.size(), status.end());
    const auto cross = [&](size_t s, size_t t) {
      return segmentsCross(segments_[s].first, segments_[s].second, segments_[t].first, segments_[t].second);
    };
    for (const Event& e : events) {
      at_ = e.at;
      if (!e.leaves) {
        // Set iterators stay valid while other segments come and go, so the leave event can erase
        // through this one without a search.
        const auto it = where[e.segment] = status.insert(e.segment).first;
        if (it != status.begin() && cross(*std::prev(it), e.segment)) return true;
        if (std::next(it) != status.end() && cross(*std::next(it), e.segment)) return true;
        continue;
      }
      const auto it = where[e.segment];
      if (it != status.begin() && std::next(it) != status.end() && cross(*std::prev(it), *std::next(it))) return true;
      status.erase(it);
    }
    return false;
  }

 private:
  double heightAt(size_t s) const {
    const auto& [a, b] = segments_[s];
    // A vertical segment takes the event's own y within its span: from y 1 to 5, an event at y 3
    // gives 3 and one at y 9 gives 5.
    if (a.x == b.x) return std::clamp(at_.y, a.y, b.y);
    // Returning the stored end exactly, without interpolating, lets segments that share an end
    // compare equal in height there, so that slope decides.
    if (at_.x <= a.x) return a.y;
    if (at_.x >= b.x) return b.y;
    return a.y + (at_.x - a.x) * (b.y - a.y) / (b.x - a.x);
  }
  double slopeOf(size_t s) const {
    const auto& [a, b] = segments_[s];
    return a.x == b.x ? std::numeric_limits<double>::infinity() : (b.y - a.y) / (b.x - a.x);
  }
  struct Order {
    const SegmentSweep* sweep;
    bool operator()(size_t s, size_t t) const {
      const double hs = sweep->heightAt(s), ht = sweep->heightAt(t);
      if (hs != ht) return hs < ht;
      const double ss = sweep->slopeOf(s), st = sweep->slopeOf(t);
      return ss != st ? ss < st : s < t;
    }
  };
  using Status = std::set<size_t, Order>;

  std::vector<PolygonSegment> segments_;
  PolygonPoint at_;
};

}  // namespace

bool anySegmentsCrossBySweep(std::span<const PolygonSegment> segments) { return SegmentSweep(segments).anyCross(); }

}  // namespace kldx
