#pragma once
// The refined triangles one mesh file may make in all, shared by the
// workers that refine its voxels: each refinement takes the most it can
// make before it starts and gives back what it did not make, so that the
// workers together never pass the bound, whatever order they run in.
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace KUtils {

class RefinementBudget {
 public:
  explicit RefinementBudget(int64_t triangles) : limit_(triangles), left_(triangles) {}
  RefinementBudget(const RefinementBudget&) = delete;
  RefinementBudget& operator=(const RefinementBudget&) = delete;

  // What one refinement holds of the budget: all it took until `made`
  // says how much of it the refinement kept; the rest goes back when the
  // share ends (a refinement that failed keeps nothing).
  class Share {
   public:
    Share(RefinementBudget& budget, int64_t taken) : budget_(&budget), taken_(taken) {}
    Share(Share&& other) noexcept : budget_(other.budget_), taken_(other.taken_), kept_(other.kept_) {
      other.budget_ = nullptr;
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    Share& operator=(Share&&) = delete;
    ~Share() {
      if (budget_) budget_->left_.fetch_add(taken_ - kept_, std::memory_order_relaxed);
    }
    void made(int64_t triangles) { kept_ = triangles < taken_ ? (triangles > 0 ? triangles : 0) : taken_; }

   private:
    RefinementBudget* budget_;
    int64_t taken_;
    int64_t kept_ = 0;
  };

  // A share of `triangles` of what is left, or none (nothing taken, and
  // counted as refused) when fewer are left.
  std::optional<Share> take(int64_t triangles) {
    int64_t left = left_.load(std::memory_order_relaxed);
    do {
      if (triangles < 0 || triangles > left) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
      }
    } while (!left_.compare_exchange_weak(left, left - triangles, std::memory_order_relaxed));
    return std::optional<Share>(std::in_place, *this, triangles);
  }
  int64_t limit() const { return limit_; }
  // How many refinements found too little left.
  int32_t refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  const int64_t limit_;
  std::atomic<int64_t> left_;
  std::atomic<int32_t> refused_{0};
};

}  // namespace KUtils
