// Volume steps, mute and the note the picture shows.
#include "ui/SoundLevel.h"

#include <gtest/gtest.h>

using trivex::SoundLevel;

TEST(SoundLevel, StepsStayOnTheGridAndWithinRange)
{
    struct Case
    {
        int from;
        bool up;
        int to;
    } const cases[] = {{100, true, 100}, {100, false, 90}, {73, true, 80}, {73, false, 70},
                       {70, false, 60},  {5, false, 0},    {0, false, 0},   {0, true, 10}};
    for (const Case &c : cases) {
        SoundLevel level(c.from, false);
        level.Step(c.up);
        EXPECT_EQ(level.Percent(), c.to) << c.from << (c.up ? " up" : " down");
    }
}

TEST(SoundLevel, MuteKeepsTheLevelAndAStepUnmutes)
{
    SoundLevel level(60, false);
    level.ToggleMute();
    EXPECT_TRUE(level.Muted());
    EXPECT_EQ(level.Note(), "Muted");
    EXPECT_EQ(level.Percent(), 60);
    // While muted, a step down unmutes and still moves 60 down to 50.
    level.Step(false);
    EXPECT_FALSE(level.Muted());
    EXPECT_EQ(level.Note(), "Volume 50%");
    // A starting level above 100 is clamped to 100.
    EXPECT_EQ(SoundLevel(250, false).Percent(), 100);
}
