#pragma once
// The registration list of the library's descriptors: a singly linked list
// whose head is the descriptor registered last, and the number registered.
// Both are zero before the first registration.

#include <kutils/plugin_api/plugin_desc.h>

#include <cstdint>

namespace mtlx_private {

struct DescNode {
  PluginDesc* desc;
  DescNode* next;
};

DescNode** getDescList();
uint32_t* getDescCount();

}  // namespace mtlx_private
