// Speed steps, their ends and the readout beside the time text.
#include "ui/PlaybackSpeed.h"

#include <gtest/gtest.h>

using trivex::PlaybackSpeed;

TEST(PlaybackSpeed, StepsStopAtBothEndsAndTheReadoutIsEmptyAt1x)
{
    PlaybackSpeed speed;
    EXPECT_EQ(speed.Readout(), "");
    // At 1x there is nothing to reset, so Reset reports false here and true at 16x further down.
    EXPECT_FALSE(speed.Reset());
    const char *faster[] = {"2x", "4x", "8x", "16x"};
    for (const char *text : faster) {
        EXPECT_TRUE(speed.Faster());
        EXPECT_EQ(speed.Readout(), text);
    }
    // A refused step leaves the factor where it was, as the check of Factor below confirms.
    EXPECT_FALSE(speed.Faster()) << "16x is the top";
    EXPECT_EQ(speed.Factor(), 16.0);
    EXPECT_TRUE(speed.Reset());
    // Normal holds right after the reset, and the slower steps below start from 1x.
    EXPECT_TRUE(speed.Normal());
    const char *slower[] = {"0.5x", "0.25x"};
    for (const char *text : slower) {
        EXPECT_TRUE(speed.Slower());
        EXPECT_EQ(speed.Readout(), text);
    }
    // Going below 0.25x is refused just as going above 16x is.
    EXPECT_FALSE(speed.Slower()) << "0.25x is the bottom";
    EXPECT_EQ(speed.Factor(), 0.25);
}
