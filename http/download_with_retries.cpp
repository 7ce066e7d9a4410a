#include "http/download_with_retries.h"

#include "http/http_get_file_stream.h"
#include "platform/clock.h"

namespace http {

namespace {
constexpr std::uint32_t kRetryPauseMs = 500;
}  // namespace

DownloadResult DownloadWithRetries(const std::string& path, const std::string& url, int attempts,
                                   std::uint64_t maxBytes, DownloadObserver& observer) {
  for (int n = 0;;) {
    {
      HttpGetFileStream stream(path, url, false);
      stream.LimitTo(maxBytes);
      // A thread that cannot be started is an attempt that failed.
      const bool started = stream.IsIdle() && stream.Start();
      observer.Held(n, stream.file.dataSize, true);
      while (stream.threadHandle.IsValid()) {
        if (stream.IsIdle()) break;
        if (observer.StopRequested()) {
          stream.file.active = false;
          stream.Join();
          return DownloadResult::kStopped;  // the stream keeps what arrived as partial data
        }
        observer.Held(n, stream.file.dataSize, false);
      }
      observer.Held(n, stream.file.dataSize, false);
      const bool succeeded = started && stream.succeeded;
      observer.AttemptEnded(n, succeeded, stream.file.request.errorText);
      if (succeeded) return DownloadResult::kStored;  // the stream stores the file as it goes
    }
    platform::SleepMs(kRetryPauseMs);
    if (++n >= attempts || observer.StopRequested()) return DownloadResult::kFailed;
  }
}

}  // namespace http
