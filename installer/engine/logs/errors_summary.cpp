/*
 * Keeps failure lines in one block of equal slots, so line i starts at i * kSlotSize. add raises
 * the count through setCount before it takes the slot's address, because growing moves the block
 * to new storage; show then plays the lines back through the front-end.
 */
#include "logs/errors_summary.h"

#include <algorithm>
#include <cstring>

#include "installer_ui.h"

void ErrorsSummary::add(const char* text) {
  if (text == nullptr) return;
  setCount(m_count + 1, false);
  char* slot = &m_lines[size_t(m_count - 1) * kSlotSize];
  std::strncpy(slot, text, kSlotSize - 1);
  slot[kSlotSize - 1] = '\0';
}

void ErrorsSummary::setCount(int32_t count, bool exact) {
  if (m_capacity >= count) {
    m_count = std::max(count, 0);
    return;
  }
  int32_t capacity = count;
  if (!exact) {
    if (m_step > 0) {
      // With a step of 10, 11 lines get 20 slots and 20 lines get 30, so there is a spare slot
      // after growing.
      capacity = count + m_step - count % m_step;
    } else if (m_capacity > 0) {
      capacity = m_capacity;
      while (capacity < count) capacity *= 2;
    }
  }
  auto lines = std::make_unique<char[]>(size_t(capacity) * kSlotSize);  // every slot empty
  if (m_lines) std::memcpy(lines.get(), m_lines.get(), size_t(m_count) * kSlotSize);
  m_lines = std::move(lines);
  m_capacity = capacity;
  m_count = count;
}

void ErrorsSummary::show(InstallerUI* ui, const char* heading) const {
  if (ui == nullptr) return;
  if (heading != nullptr) {
    ui->keepResponsive();
    ui->addProgressDetail(heading, false);
  }
  for (int32_t i = 0; i < m_count; ++i) {
    ui->keepResponsive();
    ui->addProgressDetail(line(i), i % 32 == 0);
  }
  ui->addProgressDetail(nullptr, true);
}
