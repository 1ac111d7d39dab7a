// Runs a function on every item of a range, in parallel.
#pragma once

#include "usd/diagnostics.h"

#include <cstddef>
#include <iterator>

#if defined(__SANITIZE_THREAD__)
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#else
#include <tbb/parallel_for_each.h>
#endif

namespace pellorn::hd {

// oneTBB hands work between threads inside its own library, which the
// thread sanitizer cannot see, so each hand-over reads as a race. Under the
// thread sanitizer the items run on plain threads instead, so the races it
// reports are the callers' own. What an item posts goes where the caller's
// posts go.
template <class It, class Fn>
void ParallelForEach(It first, It last, Fn body) {
    const auto fn = [&body, diagnostics = pellorn::usd::CurrentDiagnosticDelegate()](
                        typename std::iterator_traits<It>::reference item) {
        const pellorn::usd::DiagnosticScope scope(diagnostics);
        body(item);
    };
#if defined(__SANITIZE_THREAD__)
    const std::size_t count = std::size_t(std::distance(first, last));
    const std::size_t workers = std::min<std::size_t>(count, std::max(2u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) fn(*std::next(first, std::ptrdiff_t(i)));
        });
#else
    tbb::parallel_for_each(first, last, fn);
#endif
}

}  // namespace pellorn::hd
