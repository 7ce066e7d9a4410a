#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "http/http_get_file_stream.h"
#include "platform/clock.h"
#include "tools/commands.h"

namespace tools {
namespace {

// Polled often so that the end of a transfer is seen at once; progress is
// printed every 100 ms.
constexpr std::uint32_t kPollMs = 5;
constexpr std::uint32_t kProgressMs = 100;
constexpr std::uint32_t kRetryPauseMs = 500;
constexpr long kMaxAttempts = 1000;

void PrintProgress(int attempt, std::uint32_t bytes, double mibPerSecond) {
  std::fprintf(stderr, "\rattempt %d: %lu bytes, %.1f MiB/s   ", attempt, static_cast<unsigned long>(bytes),
               mibPerSecond);
  std::fflush(stderr);
}

// One attempt as the update engine makes it: a new stream resuming from the
// partial file, run on its own thread and polled for progress until it ends.
bool RunAttempt(const std::string& path, const std::string& url, int attempt) {
  auto stream = std::make_unique<http::HttpGetFileStream>(path, url, false);
  if (!stream->IsIdle() || !stream->Start()) return false;
  const std::uint32_t startBytes = stream->file.dataSize;
  const std::uint32_t startTick = platform::TickCount();
  // Bytes held and this attempt's average speed.
  const auto report = [&](std::uint32_t now) {
    const std::uint32_t bytes = stream->file.dataSize;
    const std::uint32_t elapsed = now - startTick;
    const double speed = elapsed > 0 && bytes >= startBytes ? (bytes - startBytes) / 1048576.0 / (elapsed / 1000.0) : 0;
    PrintProgress(attempt, bytes, speed);
  };
  std::uint32_t printedTick = startTick;
  while (!stream->IsIdle()) {
    platform::SleepMs(kPollMs);
    const std::uint32_t now = platform::TickCount();
    if (now - printedTick < kProgressMs) continue;
    printedTick = now;
    report(now);
  }
  report(platform::TickCount());
  std::fprintf(stderr, "\n");
  const bool ok = stream->succeeded;
  if (!ok && !stream->file.request.errorText.empty()) {
    std::fprintf(stderr, "attempt %d failed: %s\n", attempt, stream->file.request.errorText.c_str());
  }
  stream.reset();  // stores the file: the target on success, the partial file otherwise
  return ok;
}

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
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (RunAttempt(path, url, attempt)) {
      std::printf("stored %s after %d attempt(s)\n", path.c_str(), attempt);
      return 0;
    }
    if (attempt < attempts) platform::SleepMs(kRetryPauseMs);
  }
  std::printf("failed: %s not stored after %ld attempt(s)\n", path.c_str(), attempts);
  return 1;
}

}  // namespace tools
