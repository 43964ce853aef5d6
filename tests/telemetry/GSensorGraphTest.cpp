// G-sensor strip chart arithmetic on the 546 x 73 panel.
#include "telemetry/GSensorGraph.h"

#include <gtest/gtest.h>

#include <climits>

using namespace telemetry;

TEST(GSensorGraph, GeometryOfThePanel)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    EXPECT_EQ(g.left, 2);
    EXPECT_EQ(g.right, 513);
    EXPECT_EQ(g.width, 511);
    EXPECT_EQ(g.top, 5);
    EXPECT_EQ(g.bottom, 67);
    EXPECT_EQ(g.h, 62);
    EXPECT_EQ(g.mid, 36);
}

TEST(GSensorGraph, SamplesAndCursor)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    EXPECT_EQ(GraphSampleY(1000, g.h), -15); // 1 g: 15 px above mid (15.5 truncated)
    EXPECT_EQ(GraphSampleY(-1000, g.h), 15);
    EXPECT_EQ(GraphSampleY(2000, g.h), -31); // 2 g: h / 2 above mid
    EXPECT_EQ(GraphSampleY(0, g.h), 0);
    // Wild values neither overflow nor wrap to the other side.
    EXPECT_LT(GraphSampleY(INT_MAX, g.h), -1000);
    EXPECT_GT(GraphSampleY(INT_MIN, g.h), 1000);

    EXPECT_EQ(GraphSampleX(0, 300, g), 2);
    EXPECT_EQ(GraphSampleX(300, 300, g), 513);
    EXPECT_EQ(GraphSampleX(150, 300, g), 2 + 255);
    EXPECT_EQ(GraphCursorX(0, 300, g), 2);
    EXPECT_EQ(GraphCursorX(30, 300, g), 257); // 257.5 truncated
    EXPECT_EQ(GraphCursorX(30, 0, g), 2);

    EXPECT_FALSE(GraphHasCurves(10));
    EXPECT_TRUE(GraphHasCurves(11));
}

// A click or hover maps back to what the cursor and curves were drawn from.
TEST(GSensorGraph, PointsBackToSecondsAndSamples)
{
    for (const GraphGeometry g : {ComputeGraphGeometry(546, 73), ComputeGraphGeometry(1200, 160)}) {
        for (const std::int64_t n : {std::int64_t(60), std::int64_t(300), std::int64_t(18000)}) {
            // Exact while each second has a pixel column of its own, else
            // within the seconds one column holds.
            const int slack = n > 5 * g.width ? static_cast<int>(n / (5 * g.width)) + 1 : 0;
            for (int second = 0; second <= (n - 1) / 5; second += std::max<int>(1, n / 50))
                EXPECT_NEAR(GraphSecondAtX(GraphCursorX(second, n, g), n, g), second, slack)
                    << "n=" << n << " width=" << g.width;
            if (n <= g.width) {
                for (std::int64_t k = 0; k < n; k += 7)
                    EXPECT_EQ(GraphSampleAtX(GraphSampleX(k + 1, n, g), n, g), k) << "n=" << n;
            }
            // Outside the plot: the first or the last.
            EXPECT_EQ(GraphSecondAtX(-50, n, g), 0);
            EXPECT_EQ(GraphSecondAtX(g.right + 50, n, g), (n - 1) / 5);
            EXPECT_EQ(GraphSampleAtX(g.right + 50, n, g), n - 1);
        }
    }
    EXPECT_EQ(GraphSampleAtX(100, 0, ComputeGraphGeometry(546, 73)), -1);

    TextColumn x, y, z;
    for (int i = 0; i < 64; ++i) {
        x.Append(i == 62 ? "260" : "0");
        y.Append(i == 62 ? "-50" : "0");
        z.Append(i == 62 ? "1000" : "0");
    }
    EXPECT_EQ(DescribeGraphSample(x, y, z, 62), "0:12.4  X 0.26 g  Y -0.05 g  Z 1.00 g");
}

TEST(GSensorGraph, CurveStrokes)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    TextColumn flat;
    flat.AppendZeros(300);
    const auto lines = GraphCurve(flat, flat.Size(), g);
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines.front().x1, GraphSampleX(1, 300, g));
    EXPECT_EQ(lines.front().x2, 2);
    EXPECT_EQ(lines.back().x1, 513);
    for (const auto &l : lines) {
        EXPECT_EQ(l.y1, 36);
        EXPECT_EQ(l.y2, 36);
    }

    // Stroke i runs from sample i-1 back to sample i-2; the first one is flat.
    TextColumn c;
    for (const char *v : {"1000", "-1000", "2000", "0", "0", "0", "0", "0", "0", "0", "0"})
        c.Append(v);
    const auto s = GraphCurve(c, c.Size(), g);
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s[0].y1, 21);
    EXPECT_EQ(s[0].y2, 21);
    EXPECT_EQ(s[1].y1, 51);
    EXPECT_EQ(s[1].y2, 21);
    EXPECT_EQ(s[2].y1, 5);
    EXPECT_EQ(s[2].y2, 51);

    c = TextColumn();
    for (int i = 0; i < 10; ++i)
        c.Append("5");
    EXPECT_TRUE(GraphCurve(c, c.Size(), g).empty());
}

// The scale stays at +-2 g up to 2 g and grows by whole g beyond; the front
// padding and samples past n do not count.
TEST(GSensorGraph, ScaleGrowsBeyondTwoG)
{
    auto scaleOf = [](std::vector<const char *> xs, std::int64_t n = -1) {
        TextColumn x, y, z;
        x.AppendZeros(3);
        for (const char *v : xs)
            x.Append(v);
        y.AppendZeros(x.Size());
        z.AppendZeros(x.Size());
        return GraphFullScale(x, y, z, n < 0 ? x.Size() : n);
    };
    EXPECT_EQ(scaleOf({"1000", "-2000"}), 2000);
    EXPECT_EQ(scaleOf({"2001"}), 3000);
    EXPECT_EQ(scaleOf({"500", "-3000"}), 3000);
    EXPECT_EQ(scaleOf({"-3001"}), 4000);
    EXPECT_EQ(scaleOf({"99999999"}), 16000);
    EXPECT_EQ(scaleOf({"100", "5000"}, 4), 2000); // the 5 g sample is past n

    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    for (int v : {-2000, -1000, 0, 700, 2000})
        EXPECT_EQ(GraphSampleYScaled(v, g.h, 2000), GraphSampleY(v, g.h)) << v;
    EXPECT_EQ(GraphSampleYScaled(3000, g.h, 3000), -31); // the top of the box
    EXPECT_EQ(GraphSampleYScaled(1000, g.h, 3000), -10);

    EXPECT_EQ(GraphScaleLabels(2000), (std::vector<std::string>{"2.0", "1.0", "0", "-1.0", "-2.0"}));
    EXPECT_EQ(GraphScaleLabels(3000), (std::vector<std::string>{"3.0", "1.5", "0", "-1.5", "-3.0"}));
    EXPECT_EQ(GraphScaleLabels(5000), (std::vector<std::string>{"5.0", "2.5", "0", "-2.5", "-5.0"}));
    // The legend's caption, printed "± 2 g" in the skin.
    EXPECT_EQ(GraphScaleCaption(2000), "± 2 g");
    EXPECT_EQ(GraphScaleCaption(4000), "± 4 g");
    EXPECT_EQ(GraphScaleCaption(2500), "± 2.5 g");
}

// Marks stand above the box at the event's first sample; hits find them.
TEST(GSensorGraph, EventMarks)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    std::vector<GSensorEvent> events(3);
    events[0].firstSample = 0;
    events[1].firstSample = 150;
    events[2].firstSample = 300; // past the samples: no mark
    const auto marks = GraphEventMarks(events, 300, g);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].x, GraphSampleX(1, 300, g));
    EXPECT_EQ(marks[1].x, GraphSampleX(151, 300, g));
    EXPECT_EQ(marks[1].event, 1u);
    EXPECT_EQ(marks[0].bottom, g.top);
    EXPECT_EQ(marks[0].top, 0);
    EXPECT_TRUE(GraphEventMarks(events, 10, g).empty());

    EXPECT_EQ(GraphMarkAt(marks, marks[1].x + 2, 2), &marks[1]);
    EXPECT_EQ(GraphMarkAt(marks, marks[0].x, 1), &marks[0]);
    EXPECT_EQ(GraphMarkAt(marks, marks[1].x + 20, 2), nullptr);
    EXPECT_EQ(GraphMarkAt(marks, marks[1].x, 30), nullptr);
}

// More samples than pixels: one stroke per column spanning its samples.
TEST(GSensorGraph, ManySamplesDrawOneStrokePerColumn)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    TextColumn c;
    for (int i = 0; i < 4 * g.width; ++i)
        c.Append(i % 2 ? "1000" : "-1000");
    const auto lines = GraphCurve(c, c.Size(), g);
    ASSERT_EQ(lines.size(), static_cast<size_t>(g.width) + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].x1, g.left + static_cast<int>(i));
        EXPECT_EQ(lines[i].x2, lines[i].x1);
        EXPECT_EQ(lines[i].y1, g.mid + 15) << i;
        EXPECT_EQ(lines[i].y2, g.mid - 15) << i;
    }
}

// A clip length of 2^31 s from a damaged container pads the column with
// ten billion zeros: the graph stays one stroke per column, and the few
// logged samples still show.
TEST(GSensorGraph, HugeClipLengthStaysBoundedByTheWidth)
{
    const GraphGeometry g = ComputeGraphGeometry(546, 73);
    TextColumn c;
    c.Append("2000");
    c.Append("-2000");
    c.AppendZeros(5LL << 31);
    const auto lines = GraphCurve(c, c.Size(), g);
    ASSERT_LE(lines.size(), static_cast<size_t>(g.width) + 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().y1, g.mid + 31); // -2 g, drawn downward
    EXPECT_EQ(lines.front().y2, g.mid - 31); // +2 g
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].y1, g.mid) << i;
        EXPECT_EQ(lines[i].y2, g.mid) << i;
    }
}
