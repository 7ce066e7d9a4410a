/*
 * Tests MainProcess with a fake string table and a fake clock. The tick count is the global
 * `g_now`, which tests set before constructing or reporting, so speeds come out exact. The tests
 * cover the starting state, texts chosen by language, missing texts, progress and speed reports,
 * the version and outcome, and a worker thread that stops on request.
 */
#include "app/main_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "platform/clock.h"
#include "res/resource_ids.h"
#include "update/step_texts.h"

namespace app {
namespace {

// A string table of a few texts in both languages.
std::string FakeTable(std::uint32_t id) {
  // English texts sit at their IDs and the Russian ones 1000 above, as TEXT_RUSSIAN_OFFSET lays
  // out; 304 is not in the table, which MissingTextsLoadEmpty relies on.
  static const std::map<std::uint32_t, std::string> texts = {
      {202, "Self updating"},         {1202, "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0"},
      {203, "Installing version"},    {1203, "\xD0\x92\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F"},
      {205, "/s"},                    {1205, "/\xD1\x81\xD0\xB5\xD0\xBA"},
  };
  auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

// Read by FakeTicks and not reset between tests, so a test that needs a given tick sets it first.
std::uint32_t g_now = 0;
std::uint32_t FakeTicks() { return g_now; }

TEST(MainProcess, StartsEmpty) {
  g_now = 100;
  MainProcess process(1033, &FakeTable, &FakeTicks);
  EXPECT_EQ(process.stopRequested, 0);
  EXPECT_FALSE(process.threadHandle.IsValid());
  EXPECT_EQ(process.outcome, 0);
  EXPECT_EQ(process.languageId, 1033u);
  EXPECT_EQ(process.status.StepText(), "");
  EXPECT_EQ(process.status.ProgressText(), "");
  EXPECT_EQ(process.status.VersionText(), "");
  EXPECT_FALSE(process.status.IsFinished());
  EXPECT_EQ(process.speedMeter.lastTick, 100u);
  EXPECT_FALSE(process.StopRequested());
}

TEST(MainProcess, TextsFollowTheLanguage) {
  struct Case {
    std::uint32_t language;
    const char* unit;
    const char* installing;
  };
  // Among these, only 1049 gets the Russian texts; 2073 gets English like 1033.
  const Case cases[] = {
      {1033, "/s", "Installing version 2.1"},
      {2073, "/s", "Installing version 2.1"},
      {1049, "/\xD1\x81\xD0\xB5\xD0\xBA", "\xD0\x92\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F 2.1"},
  };
  for (const Case& c : cases) {
    MainProcess process(c.language, &FakeTable, &FakeTicks);
    EXPECT_EQ(process.speedUnitText, c.unit) << c.language;
    process.SetStepWithDetail(IDS_INSTALLING_VERSION, "2.1");
    EXPECT_EQ(process.status.StepText(), c.installing) << c.language;
    process.SetStep(IDS_SELF_UPDATING);
    EXPECT_EQ(process.status.StepText(), process.LoadText(IDS_SELF_UPDATING)) << c.language;
    EXPECT_FALSE(process.status.StepText().empty()) << c.language;
  }
}

TEST(MainProcess, MissingTextsLoadEmpty) {
  MainProcess process(1033, &FakeTable, &FakeTicks);
  EXPECT_EQ(process.LoadText(304), "");
  process.SetStepWithDetail(304, "2.1");
  // A missing step text still gets the space and the detail appended.
  EXPECT_EQ(process.status.StepText(), " 2.1");
  process.SetStep(304);
  EXPECT_EQ(process.status.StepText(), "");
}

TEST(MainProcess, ProgressStagesAndReports) {
  g_now = 1000;
  MainProcess process(1049, &FakeTable, &FakeTicks);
  process.ResetProgress(12 * 1048576LL);
  process.ReportProgress(0, 0);
  EXPECT_EQ(process.status.ProgressText(), "0 b/12.00 Mb");
  g_now += 2000;
  // 3145728 bytes in 2000 ms is 3 Mb in 2 s, shown as 1.50 Mb per second before the done and total
  // sizes.
  process.ReportProgress(0, 3145728);
  EXPECT_EQ(process.status.ProgressText(), "1.50 Mb/\xD1\x81\xD0\xB5\xD0\xBA, 3.00 Mb/12.00 Mb");
  // A correction lowers the total; the speed stays that of the closed window.
  process.ReportProgress(-(6 * 1048576), 0);
  EXPECT_EQ(process.status.ProgressText(), "1.50 Mb/\xD1\x81\xD0\xB5\xD0\xBA, 3.00 Mb/6.00 Mb");
  // A new stage clears the counters but leaves the text until the next report.
  process.ResetProgress(100);
  EXPECT_EQ(process.speedMeter.doneBytes, 0u);
  EXPECT_EQ(process.speedMeter.bytesPerMs, 0.0);
  EXPECT_EQ(process.status.ProgressText(), "1.50 Mb/\xD1\x81\xD0\xB5\xD0\xBA, 3.00 Mb/6.00 Mb");
  process.ReportProgress(0, 0);
  // 100 bytes shows as 0.10 Kb, since sizes from 100 bytes up are given in Kb.
  EXPECT_EQ(process.status.ProgressText(), "0 b/0.10 Kb");
}

TEST(MainProcess, VersionAndOutcome) {
  MainProcess process(1033, &FakeTable, &FakeTicks);
  process.SetVersionText("1.0.7");
  EXPECT_EQ(process.status.VersionText(), "1.0.7");
  process.SetOutcome(update::RestartStarter);
  // Setting the outcome also marks the status finished.
  EXPECT_EQ(process.outcome, 6);
  EXPECT_TRUE(process.status.IsFinished());
}

// A worker that watches the stop request, as the update procedure does.
class StoppableProcess : public MainProcess {
 public:
  StoppableProcess() : MainProcess(1033, &FakeTable, &FakeTicks) {}
  void Execute() override {
    started = true;
    // Ends after 100000 reports at most, so the test finishes even if the stop request is never
    // seen.
    for (int i = 0; i < 100000 && !StopRequested(); ++i) ReportProgress(0, 1);
    sawStop = StopRequested();
    SetOutcome(update::DoNothing);
  }
  std::atomic<bool> started{false};
  std::atomic<bool> sawStop{false};
};

TEST(MainProcess, WorkerSeesTheStopRequest) {
  StoppableProcess process;
  ASSERT_TRUE(process.Start());
  // Waits up to about 5 s for the worker to begin, so the stop request lands while it runs.
  for (int i = 0; i < 5000 && !process.started; ++i) platform::SleepMs(1);
  ASSERT_TRUE(process.started);
  process.stopRequested = 1;
  process.Join();
  EXPECT_TRUE(process.sawStop);
  // Join sets `stopRequested` back to 0 after the thread ends.
  EXPECT_EQ(process.stopRequested, 0);
  EXPECT_TRUE(process.status.IsFinished());
}

}  // namespace
}  // namespace app
