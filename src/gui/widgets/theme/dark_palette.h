#pragma once
// The program's one dark palette: the application's palette and the colours
// the self-painted widgets take.

#include <QPalette>

const QPalette& makeDarkPalette();
