#include "platform/win/Animations.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

using namespace korvila::win;

// Switches "Show animations in Windows" for this session only (not written to the profile) and
// reads it back through the core; the user's value is put back at the end.
TEST(Animations, FollowsTheSystemSetting)
{
    BOOL original = TRUE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &original, 0));
    EXPECT_EQ(systemDisablesAnimations(), original == FALSE);
    for (const BOOL enabled : {FALSE, TRUE}) {
        ASSERT_TRUE(SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                                          reinterpret_cast<PVOID>(INT_PTR(enabled)), 0));
        EXPECT_EQ(systemDisablesAnimations(), enabled == FALSE);
    }
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<PVOID>(INT_PTR(original)), 0);
}
