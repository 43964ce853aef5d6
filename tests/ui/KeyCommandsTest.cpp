// The main window's keys: which command each key runs and where the seek
// keys go inside a clip.
#include "ui/KeyCommands.h"

#include <gtest/gtest.h>

#include <Qt>

using namespace trivex;

TEST(KeyCommands, EachKeyRunsItsCommand)
{
    struct Case
    {
        int key;
        KeyCommand command;
    } const cases[] = {
        {Qt::Key_Space, KeyCommand::PlayPause},
        {Qt::Key_Right, KeyCommand::SeekForward},
        {Qt::Key_Left, KeyCommand::SeekBack},
        {Qt::Key_Period, KeyCommand::FrameStep},
        {Qt::Key_N, KeyCommand::NextEvent},
        {Qt::Key_P, KeyCommand::PreviousEvent},
        {Qt::Key_I, KeyCommand::MarkIn},
        {Qt::Key_O, KeyCommand::MarkOut},
        {Qt::Key_E, KeyCommand::ExportVideo},
        {Qt::Key_M, KeyCommand::Mute},
        {Qt::Key_9, KeyCommand::VolumeDown},
        {Qt::Key_0, KeyCommand::VolumeUp},
        {Qt::Key_BracketLeft, KeyCommand::Slower},
        {Qt::Key_BracketRight, KeyCommand::Faster},
        {Qt::Key_Backspace, KeyCommand::NormalSpeed},
        {Qt::Key_U, KeyCommand::ToggleUnit},
        {Qt::Key_Question, KeyCommand::ShowKeys},
        {Qt::Key_F1, KeyCommand::ShowKeys},
        {Qt::Key_R, KeyCommand::ShowRear},
        // The frame's own keys and the list's and slider's keys stay theirs.
        {Qt::Key_Escape, KeyCommand::None},
        {Qt::Key_Return, KeyCommand::None},
        {Qt::Key_Enter, KeyCommand::None},
        {Qt::Key_Up, KeyCommand::None},
        {Qt::Key_Down, KeyCommand::None},
        {Qt::Key_Home, KeyCommand::None},
        {Qt::Key_1, KeyCommand::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommandForKey(c.key), c.command) << "key 0x" << std::hex << c.key;
}

TEST(KeyCommands, SeekKeysStayInsideTheClip)
{
    struct Case
    {
        int current, total;
        bool forward;
        int target;
    } const cases[] = {
        {10, 60, true, 15},
        {10, 60, false, 5},
        {57, 60, true, 60}, // not past the end
        {60, 60, true, 60},
        {3, 60, false, 0}, // not before the start
        {0, 60, false, 0},
        {10, 0, true, 0},  // length unknown: nowhere to go but the start
        {10, -1, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeySeekTarget(c.current, c.total, c.forward), c.target)
            << c.current << " of " << c.total << (c.forward ? " forward" : " back");
}
