/*
 * Declares a mutex-guarded log whose add fills a filtered list for indexed reads and an unfiltered
 * history, then notifies callbacks. The filter on top of the stack decides what the filtered list
 * keeps.
 */
#pragma once
// The messages of one device's ID3D12InfoQueue: stored through a stack of
// storage filters and handed to registered callbacks.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/d3d12.h"

namespace gpu {

class MessageLog {
 public:
  MessageLog();

  void add(D3D12_MESSAGE_CATEGORY category, D3D12_MESSAGE_SEVERITY severity, D3D12_MESSAGE_ID id,
           const std::string& text);

  HRESULT getMessage(UINT64 index, D3D12_MESSAGE* message, SIZE_T* length) const;
  UINT64 count() const;
  void clear();
  HRESULT addFilterEntries(const D3D12_INFO_QUEUE_FILTER* filter);
  HRESULT pushFilter(const D3D12_INFO_QUEUE_FILTER* filter);
  void popFilter();
  UINT filterStackSize() const;
  HRESULT setBreakOnSeverity(D3D12_MESSAGE_SEVERITY severity, BOOL enable);
  BOOL breakOnSeverity(D3D12_MESSAGE_SEVERITY severity) const;
  HRESULT registerCallback(D3D12MessageFunc callback, D3D12_MESSAGE_CALLBACK_FLAGS flags, void* context,
                           DWORD* cookie);
  HRESULT unregisterCallback(DWORD cookie);

  struct Stored {
    D3D12_MESSAGE_CATEGORY category;
    D3D12_MESSAGE_SEVERITY severity;
    D3D12_MESSAGE_ID id;
    std::string text;
  };
  // Every message added, whatever the filters kept, for tests.
  std::vector<Stored> everything() const;
  // Moves the history out and leaves it empty, so two calls in a row never return the same entry;
  // the filtered list is untouched.
  std::vector<Stored> takeEverything();

 private:
  // One side of a filter. Its three lists are matched separately, by equality.
  struct List {
    std::vector<D3D12_MESSAGE_CATEGORY> categories;
    std::vector<D3D12_MESSAGE_SEVERITY> severities;
    std::vector<D3D12_MESSAGE_ID> ids;
  };
  struct Filter {
    List allow;
    List deny;
  };
  struct Callback {
    D3D12MessageFunc function;
    D3D12_MESSAGE_CALLBACK_FLAGS flags;
    void* context;
  };
  static void append(List& list, const D3D12_INFO_QUEUE_FILTER_DESC& desc);
  bool passes(const Stored& m) const;

  // Guards the fields below; mutable so that const queries can lock it.
  mutable std::mutex mutex_;
  // Messages that passed the filter in force when they were added; getMessage indexes this list.
  std::vector<Stored> stored_;
  std::vector<Stored> all_;
  std::vector<Filter> filters_;
  bool breakOn_[5] = {};
  // Ordered by cookie, and cookies count up, so callbacks run in the order they were registered.
  std::map<DWORD, Callback> callbacks_;
  DWORD nextCookie_ = 1;
};

}  // namespace gpu
