/*
 * Checks that StrPrintf returns the complete text for mixed arguments, an empty result and 3002
 * characters, well beyond a small buffer.
 */
#include "platform/strprintf.h"

#include <gtest/gtest.h>

namespace {

TEST(StrPrintf, FormatsWholeTextsOfAnyLength) {
  EXPECT_EQ(StrPrintf("Get Version %u version %u.%u.%u", 6u, 4u, 0u, 2u), "Get Version 6 version 4.0.2");
  EXPECT_EQ(StrPrintf("%s", ""), "");
  const std::string long_text(3000, 'x');
  EXPECT_EQ(StrPrintf("[%s]", long_text.c_str()), "[" + long_text + "]") << "never cut at a buffer's size";
}

}  // namespace
