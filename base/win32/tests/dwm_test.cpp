#include "win32/dwm.h"

#include <gtest/gtest.h>

TEST(DwmTest, WindowAttributesAreRefusedWithoutACompositor) {
  const BOOL dark = TRUE;
  for (DWORD attribute : {DWMWA_USE_IMMERSIVE_DARK_MODE, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1})
    EXPECT_EQ(DwmSetWindowAttribute(nullptr, attribute, &dark, sizeof dark), E_FAIL);
}
