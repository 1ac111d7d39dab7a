#pragma once
// Controls the render setup sets itself: signals blocked around the change,
// and only a differing value written, so that no handler runs in a loop.

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>

template <typename Spin, typename Value>
void setQuietly(Spin* spin, Value value) {
  if (spin->value() == value) return;
  const QSignalBlocker quiet(spin);
  spin->setValue(value);
}

inline void setCheckedQuietly(QAbstractButton* button, bool on) {
  if (button->isChecked() == on) return;
  const QSignalBlocker quiet(button);
  button->setChecked(on);
}

inline void setIndexQuietly(QComboBox* list, int index) {
  if (list->currentIndex() == index) return;
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(index);
}

// The list's item with that data; -1 when none.
inline int indexOfData(const QComboBox* list, const QVariant& data) { return list->findData(data); }
