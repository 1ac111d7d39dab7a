/*
 * Checks the texts made from system and C run-time error numbers: the number in parentheses, a
 * space, then the description. The two families differ at the edges, for zero and for unknown
 * numbers.
 */
#include "kutils/errors/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "string_text.h"

namespace {

TEST(SystemErrorText, NumberAndSystemText) {
  // Zero gives a null string here, while getCRuntimeErrorText(0) gives "(0) ".
  EXPECT_EQ(text(KUtils::getSystemErrorText(0)), "(null)");
  EXPECT_EQ(text(KUtils::getSystemErrorText(ENOENT)), "(2) No such file or directory");
  // 183 and 80 both read as "File exists", but each text keeps the number that was passed in.
  EXPECT_EQ(text(KUtils::getSystemErrorText(KUtils::kErrorAlreadyExists)), "(183) File exists");
  EXPECT_EQ(text(KUtils::getSystemErrorText(KUtils::kErrorFileExists)), "(80) File exists");
  // A number the system has no text for.
  EXPECT_EQ(text(KUtils::getSystemErrorText(99999)), "(99999) ");
}

TEST(SystemErrorText, ErrnoMapsToTestedWindowsNumbers) {
  // EEXIST is the one renumbered here, from 17 to 183; the other two pass through unchanged.
  EXPECT_EQ(KUtils::systemErrorFromErrno(EEXIST), 183u);
  EXPECT_EQ(KUtils::systemErrorFromErrno(ENOENT), static_cast<unsigned long>(ENOENT));
  EXPECT_EQ(KUtils::systemErrorFromErrno(EACCES), static_cast<unsigned long>(EACCES));
}

TEST(CRuntimeErrorText, NumberAndRunTimeText) {
  EXPECT_EQ(text(KUtils::getCRuntimeErrorText(0)), "(0) ");
  EXPECT_EQ(text(KUtils::getCRuntimeErrorText(ENOENT)), "(2) No such file or directory");
  EXPECT_EQ(text(KUtils::getCRuntimeErrorText(EEXIST)), "(17) File exists");
  EXPECT_EQ(text(KUtils::getCRuntimeErrorText(-5)), "(-5) Unknown error -5");
}

}  // namespace
