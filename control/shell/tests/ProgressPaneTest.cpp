// The progress pane's bars during a series of runs: the overall bar follows
// the share of the series done and never goes back; the client's own
// figures (a point's acquisition) go to the inner bar.

#include "shell/ProgressPane.h"

#include <gtest/gtest.h>

TEST(ProgressPaneModel, OverallBarRisesWithPointsAndRunsOnly) {
    ProgressPaneModel pane;
    pane.Reset();
    EXPECT_EQ(pane.status, "Ready.");

    // Two runs of 60 points. The client reports each point's acquisition
    // from 0 to 100 over and over: the inner bar shows it, the overall bar
    // does not follow it.
    pane.BeginRun(0, 2);
    EXPECT_EQ(pane.overallPosition, 0);
    pane.Step(51, 0);
    EXPECT_EQ(pane.innerPosition, 51);
    EXPECT_EQ(pane.overallPosition, 0);
    pane.PointsStored(20, 60);
    EXPECT_EQ(pane.overallPosition, 16);
    pane.Step(0, 0);
    EXPECT_EQ(pane.overallPosition, 16);
    pane.PointsStored(10, 60); // a count read late never takes the bar back
    EXPECT_EQ(pane.overallPosition, 16);
    pane.PointsStored(60, 60);
    EXPECT_EQ(pane.overallPosition, 50);

    // The client's end of the first run resets the status and the inner
    // bar; the series goes on where it was.
    pane.Reset();
    EXPECT_EQ(pane.overallPosition, 50);
    EXPECT_EQ(pane.innerPosition, 0);
    pane.BeginRun(1, 2);
    EXPECT_EQ(pane.overallPosition, 50);
    pane.PointsStored(30, 60);
    EXPECT_EQ(pane.overallPosition, 75);
    pane.PointsStored(90, 60); // more than planned: the whole series, no more
    EXPECT_EQ(pane.overallPosition, 100);

    // The series ends: the view's reset empties both bars.
    pane.EndSeries();
    pane.Reset();
    EXPECT_EQ(pane.overallPosition, 0);
    EXPECT_EQ(pane.innerPosition, 0);

    // Without a series the client's figures are the two bars, as they come.
    pane.Step(40, 7);
    EXPECT_EQ(pane.overallPosition, 40);
    EXPECT_EQ(pane.innerPosition, 7);
    pane.PointsStored(5, 10);
    EXPECT_EQ(pane.overallPosition, 40);
}
