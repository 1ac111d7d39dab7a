#pragma once
// The exit confirmation: the install description's "ExitConfirmation"
// dialog shown in place of the current page when the user asks to leave,
// without losing the page. Its buttons and controls are built once per
// main frame and reused; the page's tables are put aside while it shows.

#include <vector>

#include "kutils/errors/error_code.h"
#include "page_items.h"

class MainFrame;
class VariableManager;

// Builds the exit confirmation's buttons (window ids from 500) and controls
// (from 600), hidden. Only Text controls during an uninstallation.
KUtils::ErrorCode createExitConfirmationControls(MainFrame* frame);
// Puts the page aside and shows the exit confirmation.
KUtils::ErrorCode setExitConfirmationDialog(MainFrame* frame);
// Hides the exit confirmation and brings the page back, its conditions
// evaluated again; never fails.
KUtils::ErrorCode returnFromExitConfirmation(MainFrame* frame);
// Moves the seven page tables into the saved page, hiding what they show.
void stashPage(MainFrame& frame);
// Shows each button whose condition is empty or holds, hides the others.
void showButtonsByCondition(const std::vector<PageButton>& buttons, VariableManager* variables);

// The first button and control window ids of the exit confirmation.
inline constexpr int kFirstExitButtonId = 500;
inline constexpr int kFirstExitControlId = 600;
