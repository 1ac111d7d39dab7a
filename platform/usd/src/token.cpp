/*
 * Interns strings, so that equal texts share one record and a token is only a pointer to it.
 * Constructing a token adds its text to a process-wide table if needed, while Find only looks.
 * Empty text never enters the table: it is a null pointer, which the accessors turn back into an
 * empty string and a zero hash.
 */
#include "pxr/base/tf/token.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>

PXR_NAMESPACE_OPEN_SCOPE

struct TfToken::Rep {
    std::string text;
    // Kept so that neither Hash nor a growing table has to read the text again.
    std::size_t hash;
};

namespace {

// The table is split into shards, each under its own lock, so threads
// interning different texts seldom wait for each other. Records are never
// freed: the table is created once and left for the process's end.
class TokenTable {
public:
    const TfToken::Rep* Intern(std::string_view text, bool create) {
        const std::size_t hash = std::hash<std::string_view>()(text);
        // Equal texts have equal hashes and so meet in the same shard, under the same lock, which
        // is why two threads can't create two records for one text. A hash of 130 goes to shard 2
        // of 64.
        Shard& shard = _shards[hash % _shards.size()];
        std::lock_guard lock(shard.mutex);
        if (auto it = shard.reps.find(text); it != shard.reps.end()) return it->get();
        if (!create) return nullptr;
        auto rep = std::make_unique<TfToken::Rep>(TfToken::Rep{std::string(text), hash});
        return shard.reps.insert(std::move(rep)).first->get();
    }

private:
    struct RepHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
        std::size_t operator()(const std::unique_ptr<TfToken::Rep>& rep) const noexcept { return rep->hash; }
    };
    struct RepEqual {
        using is_transparent = void;
        static std::string_view View(std::string_view text) noexcept { return text; }
        static std::string_view View(const std::unique_ptr<TfToken::Rep>& rep) noexcept { return rep->text; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return View(a) == View(b);
        }
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_set<std::unique_ptr<TfToken::Rep>, RepHash, RepEqual> reps;
    };
    std::array<Shard, 64> _shards;
};

TokenTable& Table() {
    static TokenTable* table = new TokenTable;
    return *table;
}

const std::string& EmptyString() {
    // Never destroyed, so references to it remain good even in static destructors.
    static const std::string* empty = new std::string;
    return *empty;
}

}  // namespace

TfToken::TfToken(std::string_view text) : _rep(text.empty() ? nullptr : Table().Intern(text, true)) {}

// Text that was never interned gives the same empty token as empty text.
TfToken TfToken::Find(std::string_view text) {
    TfToken token;
    if (!text.empty()) token._rep = Table().Intern(text, false);
    return token;
}

const char* TfToken::GetText() const noexcept { return _rep ? _rep->text.c_str() : ""; }

const std::string& TfToken::GetString() const noexcept { return _rep ? _rep->text : EmptyString(); }

std::size_t TfToken::Hash() const noexcept { return _rep ? _rep->hash : 0; }

bool TfToken::operator<(const TfToken& other) const noexcept {
    // Equal pointers mean equal text, which settles that case without comparing strings. Ordering
    // goes by text, not address, so it is the same in every run.
    return _rep != other._rep && GetString() < other.GetString();
}

std::ostream& operator<<(std::ostream& out, const TfToken& token) { return out << token.GetString(); }

TfTokenVector TfToTokenVector(const std::vector<std::string>& texts) {
    return TfTokenVector(texts.begin(), texts.end());
}

std::vector<std::string> TfToStringVector(const TfTokenVector& tokens) {
    std::vector<std::string> texts;
    texts.reserve(tokens.size());
    for (const TfToken& token : tokens) texts.push_back(token.GetString());
    return texts;
}

PXR_NAMESPACE_CLOSE_SCOPE
