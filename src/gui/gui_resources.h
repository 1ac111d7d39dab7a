#pragma once
// The window's icons are compiled into its static library; the linker keeps
// them only when something registers them at run time.
void initGuiResources();
