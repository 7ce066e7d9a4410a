#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/progress_text.h"
#include "app/speed_meter.h"
#include "integrity/file_info.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "tools/commands.h"
#include "update/step_texts.h"
#include "update/update_procedure.h"

namespace tools {
namespace {

const char* OutcomeName(std::int32_t outcome) {
  switch (outcome) {
    case update::LaunchMain: return "LaunchMain";
    case update::DoNothing: return "DoNothing";
    case update::NoWriteAccess: return "NoWriteAccess";
    case update::BadUpdateData: return "BadUpdateData";
    case update::CorruptUpdateFiles: return "CorruptUpdateFiles";
    case update::RestartStarter: return "RestartStarter";
    default: return "unknown";
  }
}

// Runs the procedure in the console: the step and progress lines are
// printed as they change, in English.
class ConsoleHost final : public update::UpdateHost {
 public:
  // `cancelAfterMs` > 0: the user "closes the window" that long after the
  // start. `countPauses`: the engine's pauses are added up and not made.
  ConsoleHost(std::uint32_t cancelAfterMs, bool countPauses)
      : cancelAfterMs_(cancelAfterMs), countPauses_(countPauses) {}

  bool StopRequested() const override {
    return cancelAfterMs_ != 0 && platform::TickCount() - start_ >= cancelAfterMs_;
  }

  void ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) override {
    ++reports_;
    const std::string text = app::AdvanceProgress(meter_, totalIncrement, doneIncrement, "/s");
    if (text != progress_) {
      progress_ = text;
      std::printf("progress: %s\n", text.c_str());
      std::fflush(stdout);
    }
    Pause(100);
  }

  void Pause(std::uint32_t milliseconds) override {
    if (!countPauses_) {
      platform::SleepMs(milliseconds);
      return;
    }
    pausedMs_ += milliseconds;
    std::this_thread::yield();  // a poll loop paced by pauses does not spin alone
  }

  void SetStep(std::uint32_t textId) override { PrintStep(Text(textId)); }
  void SetStepWithDetail(std::uint32_t textId, const std::string& detail) override {
    PrintStep(Text(textId) + " " + detail);
  }
  void ResetProgress(std::int64_t total) override { meter_.Reset(total); }
  void SetVersionText(const std::string& version) override { std::printf("installed: %s\n", version.c_str()); }
  void SetOutcome(std::int32_t outcome) override { std::printf("outcome: %s\n", OutcomeName(outcome)); }

  // How many progress reports the procedure made; each pauses 100 ms.
  std::uint32_t reports() const { return reports_; }
  // The sum of the pauses counted instead of made.
  std::uint64_t pausedMs() const { return pausedMs_; }

 private:
  static std::string Text(std::uint32_t id) {
    if (id == IDS_SELF_UPDATING) return "Self updating";
    if (id == IDS_INSTALLING_VERSION) return "Installing version";
    return std::to_string(id);
  }
  void PrintStep(const std::string& step) {
    std::printf("step: %s\n", step.c_str());
    std::fflush(stdout);
  }

  app::SpeedMeter meter_{platform::TickCount};
  std::string progress_;
  std::uint32_t cancelAfterMs_;
  bool countPauses_;
  std::uint32_t start_ = platform::TickCount();
  std::uint32_t reports_ = 0;
  std::uint64_t pausedMs_ = 0;
};

}  // namespace

// update DIR URL [--cancel-after MS] [--count-reports] [--count-work]
// [--count-pauses]: the update procedure on the installation in DIR, with the
// manifest at URL + "updates.json"; --count-reports ends with the number of
// progress reports made (the benchmark counts the pauses they make),
// --count-work with the files measured, the bytes digested and the file-list
// entries visited, --count-pauses makes none of the pauses the engine asks
// this host for (a benchmark times the work between them) and ends with the
// sum of those asked for; --public-key runs it as a starter built with that
// key (signed feeds only).
int UpdateCommand(int argc, char** argv) {
  std::uint32_t cancelAfterMs = 0;
  bool countReports = false;
  bool countWork = false;
  bool countPauses = false;
  std::string publicKey = TOVREL_FEED_PUBLIC_KEY;
  bool usage = argc < 2;
  for (int i = 2; !usage && i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--cancel-after" && i + 1 < argc) {
      cancelAfterMs = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (option == "--count-reports") {
      countReports = true;
    } else if (option == "--count-work") {
      countWork = true;
    } else if (option == "--count-pauses") {
      countPauses = true;
    } else if (option == "--public-key" && i + 1 < argc) {
      publicKey = argv[++i];
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr,
                 "usage: tovrel-tool update DIR URL [--cancel-after MS] [--count-reports] [--count-work] "
                 "[--count-pauses] [--public-key HEX]\n");
    return 1;
  }
  if (!platform::SetWorkingDirectory(argv[0])) {
    std::fprintf(stderr, "tovrel-tool: cannot change to %s\n", argv[0]);
    return 1;
  }
  ConsoleHost host(cancelAfterMs, countPauses);
  update::RunCounts counts;
  update::RunUpdateProcedure(host, argv[1], publicKey, &counts);
  if (countReports) std::printf("progress reports: %u\n", static_cast<unsigned>(host.reports()));
  if (countPauses)
    std::printf("pauses asked for, not made: %llu ms\n", static_cast<unsigned long long>(host.pausedMs()));
  if (countWork) {
    const integrity::MeasureCounts measured = integrity::MeasuredSoFar();
    std::printf("work: %d files listed, %llu measured, %llu bytes digested, %llu list entries visited\n", counts.files,
                static_cast<unsigned long long>(measured.files), static_cast<unsigned long long>(measured.digestedBytes),
                static_cast<unsigned long long>(counts.entryVisits));
  }
  return 0;
}

}  // namespace tools
