#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/download_with_retries.h"
#include "platform/clock.h"
#include "tools/commands.h"

namespace tools {
namespace {

// Polled often so that the end of a transfer is seen at once; progress is
// printed every 100 ms.
constexpr std::uint32_t kPollMs = 5;
constexpr std::uint32_t kProgressMs = 100;
constexpr long kMaxAttempts = 1000;

// Prints each attempt's bytes and average speed on one line of standard error.
class Printer : public http::DownloadObserver {
 public:
  bool StopRequested() override { return false; }

  void Held(int attempt, std::uint32_t bytes, bool starting) override {
    const std::uint32_t now = platform::TickCount();
    lastBytes_ = bytes;
    if (starting) {
      startBytes_ = bytes;
      startTick_ = printedTick_ = now;
      return;
    }
    platform::SleepMs(kPollMs);
    if (now - printedTick_ < kProgressMs) return;
    printedTick_ = now;
    Print(attempt, bytes, now);
  }

  void AttemptEnded(int attempt, bool succeeded, const std::string& error) override {
    Print(attempt, lastBytes_, platform::TickCount());
    std::fprintf(stderr, "\n");
    if (!succeeded && !error.empty()) std::fprintf(stderr, "attempt %d failed: %s\n", attempt + 1, error.c_str());
    attempts_ = attempt + 1;
  }

  void Pause(std::uint32_t milliseconds) override { platform::SleepMs(milliseconds); }

  int attempts() const { return attempts_; }

 private:
  void Print(int attempt, std::uint32_t bytes, std::uint32_t now) const {
    const std::uint32_t elapsed = now - startTick_;
    const double speed =
        elapsed > 0 && bytes >= startBytes_ ? (bytes - startBytes_) / 1048576.0 / (elapsed / 1000.0) : 0;
    std::fprintf(stderr, "\rattempt %d: %lu bytes, %.1f MiB/s   ", attempt + 1, static_cast<unsigned long>(bytes), speed);
    std::fflush(stderr);
  }

  std::uint32_t startBytes_ = 0;
  std::uint32_t startTick_ = 0;
  std::uint32_t printedTick_ = 0;
  std::uint32_t lastBytes_ = 0;
  int attempts_ = 0;
};

}  // namespace

// get URL PATH [--attempts N]: downloads URL to PATH, resuming from PATH.tmp,
// up to N attempts (default 20) with a 500 ms pause after each failed one.
int GetCommand(int argc, char** argv) {
  long attempts = 20;
  if (argc == 4 && std::strcmp(argv[2], "--attempts") == 0) {
    char* end = nullptr;
    attempts = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || attempts < 1 || attempts > kMaxAttempts) attempts = 0;
  } else if (argc != 2) {
    attempts = 0;
  }
  if (attempts == 0) {
    std::fprintf(stderr, "usage: tovrel-tool get URL PATH [--attempts N]   (N from 1 to %ld)\n", kMaxAttempts);
    return 1;
  }
  const std::string url = argv[0];
  const std::string path = argv[1];
  // The updater's own retry loop, so that this command measures it.
  Printer printer;
  if (http::DownloadWithRetries(path, url, static_cast<int>(attempts), UINT32_MAX, printer) ==
      http::DownloadResult::kStored) {
    std::printf("stored %s after %d attempt(s)\n", path.c_str(), printer.attempts());
    return 0;
  }
  std::printf("failed: %s not stored after %ld attempt(s)\n", path.c_str(), attempts);
  return 1;
}

}  // namespace tools
