// Diagnostic scopes: each thread's posts go to its own scope's delegate, so
// two readers at once never hear each other, and a scope keeps its delegate
// alive however its owner lets go of it.
#include <gtest/gtest.h>

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/diagnosticMgr.h"
#include "usd/diagnostics.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A recording delegate turns the posts it receives into lines of text, and the tests compare those
// lines with the exact list a scope should have caught. A second recorder, registered with the
// process-wide manager, shows which posts reached it instead of a scope. The first test runs two
// scopes on two threads at once. The second nests scopes on one thread and follows the delegate's
// lifetime through a weak pointer.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The prefix put before the commentary records the kind of post, so one list keeps both kind and
// arrival order.
class Recorder final : public TfDiagnosticMgr::Delegate {
public:
    void IssueError(const TfError& error) override { add("error: " + error.GetCommentary()); }
    void IssueWarning(const TfWarning& warning) override { add("warning: " + warning.GetCommentary()); }
    void IssueStatus(const TfStatus& status) override { add("status: " + status.GetCommentary()); }

    // Returns a copy made under the lock, so the caller can walk the result without holding the
    // mutex.
    std::vector<std::string> heard() const {
        std::lock_guard lock(_mutex);
        return _heard;
    }

private:
    void add(std::string text) {
        std::lock_guard lock(_mutex);
        _heard.push_back(std::move(text));
    }
    // Mutable because the const heard() has to lock it too.
    mutable std::mutex _mutex;
    std::vector<std::string> _heard;
};

// Added to the manager for the test's length: it hears what no scope takes.
class ManagerDelegate {
public:
    ManagerDelegate() { TfDiagnosticMgr::GetInstance().AddDelegate(&recorder); }
    // The manager was given a plain pointer, so the recorder must be taken off its list before it
    // dies. A destructor's body runs before members are destroyed, which gives that order.
    ~ManagerDelegate() { TfDiagnosticMgr::GetInstance().RemoveDelegate(&recorder); }
    Recorder recorder;
};

TEST(DiagnosticScopeConcurrency, ThreadsReadingAtOnceHearOnlyTheirOwnPosts) {
    ManagerDelegate manager;
    constexpr int kPosts = 200;
    const auto first = std::make_shared<Recorder>();
    const auto second = std::make_shared<Recorder>();
    const auto post = [](const std::shared_ptr<Recorder>& recorder, const char* file) {
        // The scope is built inside the thread's own function, because it governs the posts of the
        // thread that creates it.
        const pellorn::usd::DiagnosticScope scope(recorder);
        for (int i = 0; i < kPosts; ++i) TF_WARN("%s %d", file, i);
        TF_RUNTIME_ERROR("%s failed", file);
    };
    std::thread a(post, first, "a.usda");
    std::thread b(post, second, "b.usda");
    a.join();
    b.join();
    // Posted with no scope on this thread and after both joins, so its place in the manager's list
    // is certain.
    TF_WARN("outside");
    for (const auto& [recorder, file] : {std::pair{first, "a.usda"}, std::pair{second, "b.usda"}}) {
        const std::vector<std::string> heard = recorder->heard();
        // 200 warnings and one error make 201 lines. The assertion stops the test before the loop
        // below could index past a shorter list.
        ASSERT_EQ(heard.size(), std::size_t(kPosts + 1)) << file;
        for (int i = 0; i < kPosts; ++i) EXPECT_EQ(heard[std::size_t(i)], "warning: " + std::string(file) + " " + std::to_string(i));
        EXPECT_EQ(heard.back(), "error: " + std::string(file) + " failed");
    }
    // Comparing the whole list also proves that none of the 402 posts made inside the scopes
    // reached the manager.
    EXPECT_EQ(manager.recorder.heard(), std::vector<std::string>{"warning: outside"});
}

TEST(DiagnosticScope, ScopesNestAndKeepTheirDelegateAlive) {
    ManagerDelegate manager;
    auto outer = std::make_shared<Recorder>();
    // Watches the recorder without owning it, so the scope's reference can be the last one left.
    const std::weak_ptr<Recorder> watched = outer;
    {
        const pellorn::usd::DiagnosticScope outerScope(outer);
        // The owner lets go: the scope still holds the delegate.
        outer.reset();
        ASSERT_FALSE(watched.expired());
        EXPECT_EQ(pellorn::usd::CurrentDiagnosticDelegate(), watched.lock());
        const auto inner = std::make_shared<Recorder>();
        {
            const pellorn::usd::DiagnosticScope innerScope(inner);
            TF_WARN("inner");
            // A scope of no delegate keeps the enclosing one.
            const pellorn::usd::DiagnosticScope none(nullptr);
            TF_STATUS("still inner");
        }
        // Both inner scopes have ended by now, so the outer delegate is current again.
        TF_WARN("outer");
        EXPECT_EQ(inner->heard(), (std::vector<std::string>{"warning: inner", "status: still inner"}));
        EXPECT_EQ(watched.lock()->heard(), std::vector<std::string>{"warning: outer"});
    }
    // The scope held the last reference, so its end must also destroy the recorder.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(pellorn::usd::CurrentDiagnosticDelegate(), nullptr);
    TF_WARN("after");
    EXPECT_EQ(manager.recorder.heard(), std::vector<std::string>{"warning: after"});
}

}  // namespace
