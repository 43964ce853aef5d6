// Filter texts in Qt's form, and the scripted dialogs tests drive windows with.
#include "platform/FileDialogs.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Classic filter text: label and pattern fields separated by bars, with a trailing bar.
const char kVideoFilters[] =
    "Open Video File(*.mov)|*.mov|Open Video File(*.avi)|*.avi|Open Video File(*.mp4)|*.mp4|";

TEST(FileDialogs, ParsesTheClassicFilterText)
{
    // Three label and pattern pairs give three filters. Each label is kept exactly as written,
    // with no space before its parenthesis.
    std::vector<FileFilter> filters = ParseFileFilters(kVideoFilters);
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].label, "Open Video File(*.mov)");
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.mov"});
    EXPECT_EQ(filters[2].patterns, std::vector<std::string>{"*.mp4"});

    // Several patterns, a closing "||", a label without patterns, empty fields.
    filters = ParseFileFilters("Pictures|*.jpg; *.png|Orphan");
    // The "; " separator is split with spaces trimmed, and the trailing "Orphan" label, which has
    // no pattern field, is dropped.
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.jpg", "*.png"}));
    EXPECT_EQ(ParseFileFilters("JPEG Files (*.jpg)|*.jpg||").size(), 1u);
    EXPECT_TRUE(ParseFileFilters("").empty());
    EXPECT_TRUE(ParseFileFilters("|||").empty());
    // A label followed by an empty pattern field yields no filter.
    EXPECT_TRUE(ParseFileFilters("Label||").empty());
}

TEST(FileDialogs, QtFiltersMatchBothCases)
{
    // Each label gains a space before its parenthesis, each pattern is followed by its upper-case
    // form, and filters are joined by ";;".
    EXPECT_EQ(QtFileFilters(kVideoFilters),
              "Open Video File (*.mov *.MOV);;Open Video File (*.avi *.AVI);;"
              "Open Video File (*.mp4 *.MP4)");
    EXPECT_EQ(QtFileFilters("JPEG Files (*.jpg)|*.jpg||"), "JPEG Files (*.jpg *.JPG)");
    // A mixed-case pattern is kept and followed by lower and upper forms: *.Mov gives *.Mov *.mov
    // *.MOV. Because *.mp4 is already lower-case, only *.MP4 is added.
    EXPECT_EQ(QtFileFilters("Clips|*.Mov;*.mp4|"), "Clips (*.Mov *.mov *.MOV *.mp4 *.MP4)");
    // A bare "*" has no case, so nothing is added.
    EXPECT_EQ(QtFileFilters("All|*|"), "All (*)");
    EXPECT_EQ(QtFileFilters(""), "");
}

TEST(FileDialogs, ScriptedAnswersInOrderAndRecordsTheQuestions)
{
    // With no scripted object alive, the current dialogs cancel.
    EXPECT_EQ(CurrentFileDialogs().OpenFile(nullptr, "t", "", kVideoFilters), std::nullopt);
    {
        // Constructing the scripted dialogs makes them current for their lifetime. Answers are
        // consumed in push order, whatever kind of dialog asks.
        ScriptedFileDialogs dialogs;
        EXPECT_EQ(&CurrentFileDialogs(), &dialogs);
        dialogs.push("/d/clip_0001.MOV");
        // A queued nullopt scripts a cancel.
        dialogs.push(std::nullopt);
        dialogs.push("/d/Snap-1.jpg");
        dialogs.push("/d");
        EXPECT_EQ(CurrentFileDialogs().OpenFile(nullptr, "Open", "/start", kVideoFilters),
                  "/d/clip_0001.MOV");
        EXPECT_EQ(CurrentFileDialogs().OpenFile(nullptr, "Open", "", kVideoFilters), std::nullopt);
        EXPECT_EQ(CurrentFileDialogs().SaveFile(nullptr, "Save", "/docs", "Snap.jpg",
                                                "JPEG Files (*.jpg)|*.jpg||"),
                  "/d/Snap-1.jpg");
        EXPECT_EQ(CurrentFileDialogs().BrowseFolder(nullptr, "Select a Directory"), "/d");
        // The four calls used up the four answers.
        EXPECT_EQ(dialogs.pending(), 0);
        // An empty queue cancels.
        EXPECT_EQ(CurrentFileDialogs().BrowseFolder(nullptr, "again"), std::nullopt);

        // Five entries, because the call cancelled by the empty queue is recorded too.
        std::vector<ScriptedFileDialogs::Asked> asked = dialogs.asked();
        ASSERT_EQ(asked.size(), 5u);
        EXPECT_EQ(asked[0].kind, ScriptedFileDialogs::Kind::Open);
        EXPECT_EQ(asked[0].startFolder, "/start");
        EXPECT_EQ(asked[0].filters, kVideoFilters);
        EXPECT_EQ(asked[2].kind, ScriptedFileDialogs::Kind::Save);
        EXPECT_EQ(asked[2].defaultName, "Snap.jpg");
        EXPECT_EQ(asked[2].startFolder, "/docs");
        EXPECT_EQ(asked[3].kind, ScriptedFileDialogs::Kind::Folder);
        EXPECT_EQ(asked[3].title, "Select a Directory");
        // The owner passed was nullptr.
        EXPECT_FALSE(asked[3].hadOwner);

        // A nested one takes over and gives the outer one back.
        {
            // Scripted dialogs nest like a stack: the inner one is current until its destruction
            // restores the outer one.
            ScriptedFileDialogs inner;
            EXPECT_EQ(&CurrentFileDialogs(), &inner);
        }
        EXPECT_EQ(&CurrentFileDialogs(), &dialogs);
    }
    // Once the scripted scope ends, the default is current again and cancels.
    EXPECT_EQ(CurrentFileDialogs().BrowseFolder(nullptr, "t"), std::nullopt);
}

} // namespace
