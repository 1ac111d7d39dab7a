#pragma once
// Hand-offs through oneTBB, told to ThreadSanitizer: the system's oneTBB is
// not instrumented, so the order its queues give (a submit before the task
// runs, a chunk before the parallel-for returns) is announced here. Without
// ThreadSanitizer these do nothing.
#if defined(__SANITIZE_THREAD__)
#define HARNEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HARNEL_THREAD_SANITIZER 1
#endif
#endif

#include <utility>

#ifdef HARNEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Harnel::Detail {

// ThreadSanitizer suppressions for an executable whose tests drive oneTBB's
// workers hard (returned by its __tsan_default_suppressions): accesses made
// in oneTBB's library or headers (the top frame there) and in the tree of
// finished parallel-for nodes it folds and the nodes it makes, whose memory
// its pool hands between threads out of the checker's sight. Each names a
// frame of oneTBB's own code under which none of ours runs, so a race in a
// loop body is still reported.
inline constexpr const char* kOneTbbRaceSuppressions =
    "called_from_lib:libtbb.so\n"
    "race_top:libtbb.so\n"
    "race_top:/oneapi/tbb/\n"
    "race:tbb::detail::d1::fold_tree<\n"
    "race:tbb::detail::d1::node::node\n";

inline void announceRelease([[maybe_unused]] void* address) {
#ifdef HARNEL_THREAD_SANITIZER
  __tsan_release(address);
#endif
}

inline void announceAcquire([[maybe_unused]] void* address) {
#ifdef HARNEL_THREAD_SANITIZER
  __tsan_acquire(address);
#endif
}

// A callable that oneTBB copies into a task object on one thread and calls
// or copies again on another (a parallel-for body for each chunk it splits
// off, an arena's enqueued function): each copy announces itself once made,
// and each call or copy acquires what the copy it reads announced, so the
// copy's writes are seen to come before the reads, which oneTBB's queues
// order out of the checker's sight.
template <typename Function>
class HandedOver {
 public:
  explicit HandedOver(Function function) : arrival_(this), function_(std::move(function)) { announceRelease(this); }
  HandedOver(const HandedOver& other) : arrival_(this), function_(acquired(other)) { announceRelease(this); }
  HandedOver(HandedOver&& other) noexcept : arrival_(this), function_(std::move(acquired(other))) {
    announceRelease(this);
  }
  HandedOver& operator=(const HandedOver&) = delete;
  HandedOver& operator=(HandedOver&&) = delete;
  // oneTBB's pool gives the memory of a task it freed to the next task made
  // on any thread: the copy made there acquires (arrival_) what this one
  // released when it went.
  ~HandedOver() { announceRelease(this); }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    return acquired(*this)(std::forward<Args>(args)...);
  }

 private:
  // The function of `from`, once what its copy announced is acquired: a
  // copy may be made from another copy on yet another thread (a chunk
  // split off one a worker took).
  static Function& acquired(const HandedOver& from) {
    auto& at = const_cast<HandedOver&>(from);
    announceAcquire(&at);
    return at.function_;
  }

  // Acquires what an earlier copy at this address released when it went,
  // before the members are written.
  struct Arrival {
    explicit Arrival(void* at) { announceAcquire(at); }
  };

  [[no_unique_address]] Arrival arrival_;
  Function function_;
};

// Acquires at construction and releases at destruction, also when the scope
// is left by an exception.
class HandOffScope {
 public:
  HandOffScope(void* in, void* out) : out_(out) { announceAcquire(in); }
  ~HandOffScope() { announceRelease(out_); }
  HandOffScope(const HandOffScope&) = delete;
  HandOffScope& operator=(const HandOffScope&) = delete;

 private:
  void* out_;
};

}  // namespace Harnel::Detail
