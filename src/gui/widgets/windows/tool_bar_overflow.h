#pragma once
// The overflow button of a tool bar outside the window's tool-bar areas,
// which offers the bar's hidden actions in a menu.

class QToolBar;

// Once the overflow menu of `bar` has closed, its button drops the look of a
// button under the pointer unless the pointer is on it. An entry chosen with
// a click ends with the pointer on the menu, and the toolkit then enters the
// widget under it without leaving the button, which looked raised until the
// pointer crossed it again.
void settleOverflowButtonAfterItsMenu(QToolBar& bar);
