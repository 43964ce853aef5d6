// What the clip list shows of the list model: rows with their columns and
// tooltips, the row selected after a change, and the clips whose details are
// still to be read, as the details worker's answers come in.
#include "ui/ClipListPresenter.h"

#include <gtest/gtest.h>

using namespace trivex;

namespace {

telemetry::ClipDetailsResult details(const std::string &clip, int seconds, bool gps, int events)
{
    telemetry::ClipDetailsResult r;
    r.clip = clip;
    r.details = {seconds, gps, events};
    return r;
}

} // namespace

TEST(ClipListPresenter, RowsCarryTheEntryTextPathAndColumns)
{
    library::ClipList list;
    list.Add("/card/clip_0002.MOV", 0);
    list.Add("/card/clip_0001.MOV", 0);
    const ClipListPresenter presenter(list);
    const auto rows = presenter.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].toolTip, QStringLiteral("/card/clip_0001.MOV"));
    EXPECT_EQ(rows[1].toolTip, QStringLiteral("/card/clip_0002.MOV"));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text.toStdString(), list.Rows()[i].text);
        EXPECT_EQ(rows[i].reference, list.Rows()[i].pathIndex);
        ASSERT_EQ(rows[i].columns.size(), ClipListPresenter::ColumnTitles().size());
        // Length, GPS and events stay blank until the clip is read.
        EXPECT_EQ(rows[i].columns.mid(2), QStringList({QString(), QString(), QString()}));
    }
    EXPECT_EQ(rows[0].columns[0], QStringLiteral("clip_0001.MOV"));
}

TEST(ClipListPresenter, DetailsFillTheirRowsOnce)
{
    library::ClipList list;
    list.Add("/card/clip_0001.MOV", 0);
    list.Add("/card/clip_0002.MOV", 0);
    list.Add("/card/clip_0001.MOV", 0); // listed twice: read once, shown in both rows
    ClipListPresenter presenter(list);
    EXPECT_EQ(presenter.ClipsToDescribe(), (std::vector<std::string>{"/card/clip_0001.MOV", "/card/clip_0002.MOV"}));

    const auto changed = presenter.TakeDetails({details("/card/clip_0001.MOV", 65, true, 2)});
    ASSERT_EQ(changed.size(), 2u);
    for (const auto &[row, columns] : changed) {
        EXPECT_EQ(list.PathAt(row), "/card/clip_0001.MOV");
        EXPECT_EQ(columns[4], QStringLiteral("2"));
        EXPECT_FALSE(columns[2].isEmpty()); // the length
        EXPECT_FALSE(columns[3].isEmpty()); // GPS
    }
    EXPECT_EQ(presenter.ClipsToDescribe(), std::vector<std::string>{"/card/clip_0002.MOV"});
    // A clip no longer listed changes no row.
    EXPECT_TRUE(presenter.TakeDetails({details("/card/gone_0009.MOV", 5, false, 0)}).empty());

    // A clip taken away is read again when it comes back.
    presenter.Forget("/card/clip_0001.MOV");
    EXPECT_EQ(presenter.ClipsToDescribe().size(), 2u);
}

TEST(ClipListPresenter, RowToSelectAfterAChange)
{
    library::ClipList list;
    list.Add("/card/clip_0001.MOV", 0);
    list.Add("/card/clip_0003.MOV", 0);
    const ClipListPresenter presenter(list);
    const qint64 third = list.Rows()[1].pathIndex;
    list.Add("/card/clip_0002.MOV", 0); // goes between: the selected clip moves down
    struct Case
    {
        const char *name;
        int selectRow;
        qint64 selectedReference;
        int row;
    } const cases[] = {
        {"the row asked for", 0, third, 0},
        {"the selected clip where it is now", -1, third, 2},
        {"nothing selected before", -1, -1, -1},
        {"a reference no longer listed", -1, 99, -1},
        {"a row past the end", 5, third, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(presenter.RowToSelect(c.selectRow, c.selectedReference), c.row) << c.name;
}
