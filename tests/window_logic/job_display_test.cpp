// The job display's figures: gauges, percents, elapsed times, counters.
#include "core/utils.h"
#include "mainwindow/controllers/job_display.h"

#include <gtest/gtest.h>

TEST(JobDisplay, PercentGaugeAndElapsedTables)
{
    const struct {
        int max, value, position;
        std::optional<int> percent;
    } cases[] = {{200, 50, 50, 25},        {200, 300, 200, 100}, {200, -5, 0, 0},
                 {0, 10, 0, std::nullopt}, {8, 1, 1, 12},        {8, 3, 3, 38},
                 {400, 2, 2, 0},           {200, 1, 1, 0},       {200, 3, 3, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClampGauge(c.value, c.max), c.position);
        EXPECT_EQ(GaugePercent(c.position, c.max), c.percent) << c.max << " " << c.value;
    }
    EXPECT_EQ(CaptionWithPercent(25, "VELKO Tallimor 3"), "25% VELKO Tallimor 3");

    const DriveGauge small = DriveGaugeFor(500000, 8000000000LL);
    EXPECT_EQ(small.max, 8000000);
    EXPECT_EQ(small.position, 0);
    EXPECT_TRUE(small.hint.startsWith("0/"));
    EXPECT_EQ(DriveGaugeFor(2000000, 8000000000LL).position, 2000);
    // A 4 TB drive: its size in kB would not fit the gauge; the scale is
    // the one the report tab's gauge uses for the drive.
    const DriveGauge large = DriveGaugeFor(3000000000000LL, 4000000000000LL);
    EXPECT_EQ(large.max, 4000000);
    EXPECT_EQ(large.position, 3000000);
    EXPECT_EQ(large.hint, FormatSize(3e12) + "/" + FormatSize(4e12));

    // A monotonic count: a job started at 23:59:50 and still running at 00:00:10 shows 20 seconds.
    const struct {
        qint64 ms;
        const char* text;
    } times[] = {{0, "0:00:00"}, {20000, "0:00:20"}, {3723000, "1:02:03"}, {-5, "0:00:00"}, {90061000, "25:01:01"}};
    for (const auto& t : times)
        EXPECT_EQ(ElapsedText(t.ms), t.text);
    EXPECT_EQ(DownloadCountersText(1, 4), "1/4");
    EXPECT_EQ(DownloadCountersText(2, 0), "0");
}
