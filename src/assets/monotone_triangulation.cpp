#include "assets/monotone_triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace kldx {

namespace {

// Twice the signed area of the triangle: positive when counter-clockwise.
double turnOf(const PolygonPoint& a, const PolygonPoint& b, const PolygonPoint& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool nearlySame(const PolygonPoint& a, const PolygonPoint& b) {
  return std::fabs(a.x - b.x) <= 1e-12 && std::fabs(a.y - b.y) <= 1e-12;
}

// The region's corners on rings that have the inside on their left (the
// outer ring counter-clockwise, holes clockwise), swept from the top down;
// among corners at one height the left one comes first, as if the plane
// were turned a little.
class MonotoneSweep {
 public:
  explicit MonotoneSweep(std::span<const PolygonPoints> loops) {
    for (size_t l = 0; l < loops.size(); ++l) {
      PolygonPoints ring;
      for (const PolygonPoint& q : loops[l]) {
        if (ring.empty() || !nearlySame(ring.back(), q)) ring.push_back(q);
      }
      while (ring.size() > 1 && nearlySame(ring.back(), ring.front())) ring.pop_back();
      const double area = ring.size() >= 3 ? polygonDoubledArea(ring) : 0.0;
      if (area == 0) {
        // Without an outer ring there is no region.
        if (l == 0) return;
        continue;
      }
      if ((l == 0) != (area > 0)) std::reverse(ring.begin(), ring.end());
      const size_t first = p_.size();
      for (size_t k = 0; k < ring.size(); ++k) {
        p_.push_back(ring[k]);
        next_.push_back(first + (k + 1) % ring.size());
        previous_.push_back(first + (k + ring.size() - 1) % ring.size());
      }
    }
  }

  void run(TriCallback& callback) {
    if (p_.size() < 3) return;
    partition();
    triangulatePieces(callback);
  }

 private:
  enum class Corner : uint8_t { kStart, kEnd, kSplit, kMerge, kRegular };

  // Whether corner a comes before corner b in the sweep.
  bool before(size_t a, size_t b) const {
    const PolygonPoint &p = p_[a], &q = p_[b];
    if (p.y != q.y) return p.y > q.y;
    if (p.x != q.x) return p.x < q.x;
    return a < b;
  }

  Corner cornerOf(size_t v) const {
    const size_t u = previous_[v], w = next_[v];
    const bool uBelow = before(v, u), wBelow = before(v, w);
    const bool convex = turnOf(p_[u], p_[v], p_[w]) > 0;
    if (uBelow && wBelow) return convex ? Corner::kStart : Corner::kSplit;
    if (!uBelow && !wBelow) return convex ? Corner::kEnd : Corner::kMerge;
    return Corner::kRegular;
  }

  // Where the edge from corner e to the next one meets the sweep line. The
  // edges the sweep keeps run downwards; a level one stays within its ends.
  double xAt(size_t e) const {
    const PolygonPoint &a = p_[e], &b = p_[next_[e]];
    if (a.y == b.y) return std::clamp(sweep_.x, std::min(a.x, b.x), std::max(a.x, b.x));
    if (sweep_.y >= a.y) return a.x;
    if (sweep_.y <= b.y) return b.x;
    return a.x + (sweep_.y - a.y) * (b.x - a.x) / (b.y - a.y);
  }

  struct EdgeOrder {
    using is_transparent = void;
    const MonotoneSweep* sweep;
    bool operator()(size_t a, size_t b) const {
      const double xa = sweep->xAt(a), xb = sweep->xAt(b);
      return xa != xb ? xa < xb : a < b;
    }
    // An edge against the sweep's corner: whether it lies left of it.
    bool operator()(size_t e, const PolygonPoint& q) const { return sweep->xAt(e) < q.x; }
    bool operator()(const PolygonPoint& q, size_t e) const { return q.x < sweep->xAt(e); }
  };
  using Status = std::set<size_t, EdgeOrder>;

  // Monotone pieces: diagonals from each split corner up and each merge
  // corner down to the helper of the edge left of it.
  void partition() {
    const size_t n = p_.size();
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return before(a, b); });
    std::vector<Corner> corners(n);
    for (size_t v = 0; v < n; ++v) corners[v] = cornerOf(v);
    Status status(EdgeOrder{this});
    std::vector<Status::iterator> where(n, status.end());
    std::vector<size_t> helper(n, 0);
    const auto insert = [&](size_t e, size_t v) {
      where[e] = status.insert(e).first;
      helper[e] = v;
    };
    const auto finish = [&](size_t e, size_t v) {
      if (where[e] == status.end()) return;
      if (corners[helper[e]] == Corner::kMerge) diagonals_.emplace_back(v, helper[e]);
      status.erase(where[e]);
      where[e] = status.end();
    };
    // The edge directly left of corner v takes v as its helper.
    const auto leftOf = [&](size_t v) {
      auto it = status.lower_bound(p_[v]);
      if (it == status.begin()) return;
      const size_t e = *--it;
      if (corners[helper[e]] == Corner::kMerge || corners[v] == Corner::kSplit) diagonals_.emplace_back(v, helper[e]);
      helper[e] = v;
    };
    for (const size_t v : order) {
      sweep_ = p_[v];
      switch (corners[v]) {
        case Corner::kStart:
          insert(v, v);
          break;
        case Corner::kEnd:
          finish(previous_[v], v);
          break;
        case Corner::kSplit:
          leftOf(v);
          insert(v, v);
          break;
        case Corner::kMerge:
          finish(previous_[v], v);
          leftOf(v);
          break;
        case Corner::kRegular:
          // The inside lies right of a corner whose ring runs downwards.
          if (before(v, next_[v])) {
            finish(previous_[v], v);
            insert(v, v);
          } else {
            leftOf(v);
          }
          break;
      }
    }
  }

  // Walks the faces the ring edges and diagonals bound, each with the
  // inside on its left, and cuts each in one pass down its two chains.
  void triangulatePieces(TriCallback& callback) {
    const size_t n = p_.size();
    std::vector<std::vector<size_t>> around(n);
    for (size_t v = 0; v < n; ++v) around[v] = {previous_[v], next_[v]};
    for (const auto& [a, b] : diagonals_) {
      around[a].push_back(b);
      around[b].push_back(a);
    }
    // Each corner's neighbours counter-clockwise, and per neighbour (by id)
    // its place in that order.
    std::vector<size_t> offset(n + 1, 0);
    std::vector<std::vector<std::pair<size_t, size_t>>> placeOf(n);
    for (size_t v = 0; v < n; ++v) {
      std::vector<size_t>& list = around[v];
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      const PolygonPoint& c = p_[v];
      std::sort(list.begin(), list.end(), [&](size_t a, size_t b) {
        return std::atan2(p_[a].y - c.y, p_[a].x - c.x) < std::atan2(p_[b].y - c.y, p_[b].x - c.x);
      });
      for (size_t k = 0; k < list.size(); ++k) placeOf[v].emplace_back(list[k], k);
      std::sort(placeOf[v].begin(), placeOf[v].end());
      offset[v + 1] = offset[v] + list.size();
    }
    const auto place = [&](size_t v, size_t w) {
      const auto& places = placeOf[v];
      const auto it = std::lower_bound(places.begin(), places.end(), std::pair<size_t, size_t>{w, 0});
      return it != places.end() && it->first == w ? it->second : places.size();
    };
    std::vector<bool> walked(offset[n], false);
    // Edges back along a ring have the outside (or a hole) on their left.
    for (size_t v = 0; v < n; ++v) {
      if (const size_t k = place(v, previous_[v]); k < around[v].size()) walked[offset[v] + k] = true;
    }
    std::vector<size_t> face;
    for (size_t v = 0; v < n; ++v) {
      for (size_t k = 0; k < around[v].size(); ++k) {
        if (walked[offset[v] + k]) continue;
        face.clear();
        size_t from = v, slot = k;
        bool closed = false;
        for (size_t steps = 0; steps <= offset[n]; ++steps) {
          walked[offset[from] + slot] = true;
          face.push_back(from);
          const size_t to = around[from][slot];
          const size_t back = place(to, from);
          if (back >= around[to].size()) break;
          // The next edge of the face turns clockwise from the way back.
          const size_t turn = (back + around[to].size() - 1) % around[to].size();
          if (to == v && turn == k) {
            closed = true;
            break;
          }
          if (walked[offset[to] + turn]) break;
          from = to;
          slot = turn;
        }
        if (closed) triangulateMonotone(face, callback);
      }
    }
  }

  void emit(size_t a, size_t b, size_t c, TriCallback& callback) const {
    const double turn = turnOf(p_[a], p_[b], p_[c]);
    if (turn == 0) return;
    if (turn < 0) std::swap(b, c);
    callback.emitTriangle(p_[a], p_[b], p_[c]);
  }

  // A piece monotone in y, counter-clockwise: from its top corner onwards
  // runs its left chain, back from it its right one.
  void triangulateMonotone(const std::vector<size_t>& face, TriCallback& callback) {
    const size_t k = face.size();
    if (k < 3) return;
    size_t top = 0, bottom = 0;
    for (size_t i = 1; i < k; ++i) {
      if (before(face[i], face[top])) top = i;
      if (before(face[bottom], face[i])) bottom = i;
    }
    chain_.assign(k, false);  // true: left chain
    for (size_t i = top; i != bottom; i = (i + 1) % k) chain_[i] = true;
    order_.resize(k);
    for (size_t i = 0; i < k; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return before(face[a], face[b]); });
    stack_.assign({order_[0], order_[1]});
    for (size_t j = 2; j + 1 < k; ++j) {
      const size_t u = order_[j];
      if (chain_[u] != chain_[stack_.back()]) {
        for (size_t s = 0; s + 1 < stack_.size(); ++s) emit(face[u], face[stack_[s]], face[stack_[s + 1]], callback);
        stack_.assign({order_[j - 1], u});
        continue;
      }
      size_t last = stack_.back();
      stack_.pop_back();
      while (!stack_.empty()) {
        const double turn = turnOf(p_[face[stack_.back()]], p_[face[last]], p_[face[u]]);
        if (chain_[u] ? turn <= 0 : turn >= 0) break;
        emit(face[u], face[last], face[stack_.back()], callback);
        last = stack_.back();
        stack_.pop_back();
      }
      stack_.push_back(last);
      stack_.push_back(u);
    }
    const size_t u = order_[k - 1];
    for (size_t s = 0; s + 1 < stack_.size(); ++s) emit(face[u], face[stack_[s]], face[stack_[s + 1]], callback);
  }

  std::vector<PolygonPoint> p_;
  std::vector<size_t> next_, previous_;
  std::vector<std::pair<size_t, size_t>> diagonals_;
  PolygonPoint sweep_;
  // Reused by every piece.
  std::vector<bool> chain_;
  std::vector<size_t> order_, stack_;
};

}  // namespace

void triangulateMonotonePieces(std::span<const PolygonPoints> loops, TriCallback& callback) {
  MonotoneSweep(loops).run(callback);
}

}  // namespace kldx
