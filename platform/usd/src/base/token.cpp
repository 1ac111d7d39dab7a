#include "pxr/base/tf/token.h"

#include <array>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>

PXR_NAMESPACE_OPEN_SCOPE

struct TfToken::Rep {
    std::string text;
    std::size_t hash;
};

namespace {

// The table is split into shards, each under its own lock, so threads
// interning different texts seldom wait for each other. Records live in
// the set's own nodes (which never move) and are never freed: the table is
// created once and left for the process's end. A lookup compares hashes
// before texts, so a probe reads no text but the one it finds.
class TokenTable {
public:
    const TfToken::Rep* Intern(std::string_view text, bool create) {
        const Key key{text, std::hash<std::string_view>()(text)};
        Shard& shard = _shards[key.hash % _shards.size()];
        std::lock_guard lock(shard.mutex);
        if (auto it = shard.reps.find(key); it != shard.reps.end()) return &*it;
        if (!create) return nullptr;
        return &*shard.reps.insert(TfToken::Rep{std::string(text), key.hash}).first;
    }

private:
    struct Key {
        std::string_view text;
        std::size_t hash;
    };
    struct RepHash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const noexcept { return key.hash; }
        std::size_t operator()(const TfToken::Rep& rep) const noexcept { return rep.hash; }
    };
    struct RepEqual {
        using is_transparent = void;
        static Key View(const Key& key) noexcept { return key; }
        static Key View(const TfToken::Rep& rep) noexcept { return {rep.text, rep.hash}; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            const Key x = View(a);
            const Key y = View(b);
            return x.hash == y.hash && x.text == y.text;
        }
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_set<TfToken::Rep, RepHash, RepEqual> reps;
    };
    std::array<Shard, 64> _shards;
};

TokenTable& Table() {
    static TokenTable* table = new TokenTable;
    return *table;
}

const std::string& EmptyString() {
    static const std::string* empty = new std::string;
    return *empty;
}

}  // namespace

TfToken::TfToken(std::string_view text) : _rep(text.empty() ? nullptr : Table().Intern(text, true)) {}

TfToken TfToken::Find(std::string_view text) {
    TfToken token;
    if (!text.empty()) token._rep = Table().Intern(text, false);
    return token;
}

const char* TfToken::GetText() const noexcept { return _rep ? _rep->text.c_str() : ""; }

const std::string& TfToken::GetString() const noexcept { return _rep ? _rep->text : EmptyString(); }

std::size_t TfToken::Hash() const noexcept { return _rep ? _rep->hash : 0; }

bool TfToken::operator<(const TfToken& other) const noexcept {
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
