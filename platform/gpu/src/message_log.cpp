/*
 * Records messages under one mutex into two lists: a full history, and the part of it that the top
 * filter of a stack lets through, which is what indexed reads and the count see. Filtering happens
 * once, when a message is added, so a later filter change leaves messages already stored as they
 * are. Clearing empties the filtered list and not the history. Callbacks are picked under the lock
 * and called after its release.
 */
#include "message_log.h"

#include <algorithm>
#include <cstring>

namespace gpu {
namespace {

template <class T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The stack starts with one empty filter, which lets every message pass. Other methods read
// filters_.back() without a test, so the stack must never be empty.
MessageLog::MessageLog() : filters_(1) {}

void MessageLog::append(List& list, const D3D12_INFO_QUEUE_FILTER_DESC& d) {
  if (d.pCategoryList) list.categories.insert(list.categories.end(), d.pCategoryList, d.pCategoryList + d.NumCategories);
  if (d.pSeverityList) list.severities.insert(list.severities.end(), d.pSeverityList, d.pSeverityList + d.NumSeverities);
  if (d.pIDList) list.ids.insert(list.ids.end(), d.pIDList, d.pIDList + d.NumIDs);
}

// The caller must hold mutex_. Only the top filter counts, and its deny lists are tested first, so
// an entry on both sides is refused.
bool MessageLog::passes(const Stored& m) const {
  const Filter& f = filters_.back();
  if (contains(f.deny.categories, m.category) || contains(f.deny.severities, m.severity) ||
      contains(f.deny.ids, m.id)) {
    return false;
  }
  // An empty allow list sets no limit, and the filled ones combine: with a category and a severity
  // listed, a message must match both.
  if (!f.allow.categories.empty() && !contains(f.allow.categories, m.category)) return false;
  if (!f.allow.severities.empty() && !contains(f.allow.severities, m.severity)) return false;
  if (!f.allow.ids.empty() && !contains(f.allow.ids, m.id)) return false;
  return true;
}

void MessageLog::add(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id,
                     const std::string& text) {
  // Copied out of the map, so a callback that registers or unregisters others does not disturb the
  // loop that calls them.
  std::vector<Callback> toCall;
  {
    std::lock_guard lock(mutex_);
    const Stored m{category, severity, id, text};
    all_.push_back(m);
    const bool kept = passes(m);
    if (kept) stored_.push_back(m);
    for (const auto& [cookie, c] : callbacks_) {
      if (kept || (c.flags & D3D12_MESSAGE_CALLBACK_IGNORE_FILTERS)) toCall.push_back(c);
    }
  }
  // Callbacks run outside the lock, so they may query the queue.
  for (const Callback& c : toCall) c.function(category, severity, id, text.c_str(), c.context);
}

// Meant to be called twice: with a null message it writes the size needed and returns S_FALSE,
// then the caller passes a buffer of at least that size.
HRESULT MessageLog::getMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) const {
  if (!length) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (index >= stored_.size()) return E_INVALIDARG;
  const Stored& m = stored_[index];
  // The text follows the struct in the same buffer, terminator included: five characters need
  // sizeof(D3D12_MESSAGE) + 6 bytes.
  const SIZE_T needed = sizeof(D3D12_MESSAGE) + m.text.size() + 1;
  if (!message) {
    *length = needed;
    return S_FALSE;
  }
  if (*length < needed) return E_INVALIDARG;
  char* text = reinterpret_cast<char*>(message + 1);
  std::memcpy(text, m.text.c_str(), m.text.size() + 1);
  *message = D3D12_MESSAGE{m.category, m.severity, m.id, text, m.text.size() + 1};
  return S_OK;
}

UINT64 MessageLog::count() const {
  std::lock_guard lock(mutex_);
  return stored_.size();
}

void MessageLog::clear() {
  std::lock_guard lock(mutex_);
  stored_.clear();
}

HRESULT MessageLog::addFilterEntries(const D3D12_INFO_QUEUE_FILTER* filter) {
  if (!filter) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  append(filters_.back().allow, filter->AllowList);
  append(filters_.back().deny, filter->DenyList);
  return S_OK;
}

// The push has its own scope because addFilterEntries locks the same non-recursive mutex. A null
// filter pushes an empty one, which passes everything.
HRESULT MessageLog::pushFilter(const D3D12_INFO_QUEUE_FILTER* filter) {
  {
    std::lock_guard lock(mutex_);
    filters_.emplace_back();
  }
  return filter ? addFilterEntries(filter) : S_OK;
}

void MessageLog::popFilter() {
  std::lock_guard lock(mutex_);
  // The bottom filter stays, as on the platform.
  if (filters_.size() > 1) filters_.pop_back();
}

UINT MessageLog::filterStackSize() const {
  std::lock_guard lock(mutex_);
  return static_cast<UINT>(filters_.size());
}

HRESULT MessageLog::setBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity, BOOL enable) {
  // The check keeps the index inside the five elements of breakOn_.
  if (severity < D3D12_MESSAGE_SEVERITY_CORRUPTION || severity > D3D12_MESSAGE_SEVERITY_MESSAGE) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // There is no debugger to break into; the setting is only kept.
  breakOn_[severity] = enable != FALSE;
  return S_OK;
}

BOOL MessageLog::breakOnSeverity(D3D12_MESSAGE_SEVERITY severity) const {
  if (severity < D3D12_MESSAGE_SEVERITY_CORRUPTION || severity > D3D12_MESSAGE_SEVERITY_MESSAGE) return FALSE;
  std::lock_guard lock(mutex_);
  return breakOn_[severity] ? TRUE : FALSE;
}

HRESULT MessageLog::registerCallback(D3D12MessageFunc callback, D3D12_MESSAGE_CALLBACK_FLAGS flags, void* context,
                                     DWORD* cookie) {
  if (!callback) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  const DWORD c = nextCookie_++;
  callbacks_[c] = Callback{callback, flags, context};
  if (cookie) *cookie = c;
  return S_OK;
}

HRESULT MessageLog::unregisterCallback(DWORD cookie) {
  std::lock_guard lock(mutex_);
  // erase returns how many entries it removed, so an unknown or already removed cookie gives
  // E_INVALIDARG.
  return callbacks_.erase(cookie) ? S_OK : E_INVALIDARG;
}

std::vector<MessageLog::Stored> MessageLog::everything() const {
  std::lock_guard lock(mutex_);
  return all_;
}

std::vector<MessageLog::Stored> MessageLog::takeEverything() {
  std::lock_guard lock(mutex_);
  return std::exchange(all_, {});
}

}  // namespace gpu
