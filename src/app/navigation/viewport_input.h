#pragma once
// How the viewport's clicks change the selection.

#include <Qt>

// The selection mode of a click (0 no change, 1 replace, 2 toggle, 3 add,
// 4 remove) under the held modifiers and the navigation preset (0 "3ds
// Max", 1 "Maya", 2 "SketchUp"): Ctrl adds, or removes under Maya; Alt
// removes under 3ds Max and changes nothing otherwise; Shift toggles;
// Ctrl+Shift toggles, adds or removes by preset; no modifier replaces;
// other combinations change nothing. A preset outside 0-2 makes every
// listed modifier replace.
int viewportSelectionMode(Qt::KeyboardModifiers modifiers, int preset);
