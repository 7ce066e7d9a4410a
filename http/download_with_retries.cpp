#include "http/download_with_retries.h"

#include <optional>

#include "http/http_get_file_stream.h"
#include "platform/clock.h"

namespace http {

namespace {
constexpr std::uint32_t kRetryPauseMs = 500;

// The one retry loop: into the file at `path`, or into `body` when it is set.
DownloadResult Download(const std::string& path, std::string* body, const std::string& url, int attempts,
                        std::uint64_t maxBytes, DownloadObserver& observer) {
  for (int n = 0;;) {
    {
      std::optional<HttpGetFileStream> stream;
      if (body != nullptr)
        stream.emplace(url);
      else
        stream.emplace(path, url, false);
      stream->LimitTo(maxBytes);
      // A thread that cannot be started is an attempt that failed.
      const bool started = stream->IsIdle() && stream->Start();
      observer.Held(n, stream->file.dataSize, true);
      while (stream->threadHandle.IsValid()) {
        if (stream->IsIdle()) break;
        if (observer.StopRequested()) {
          stream->file.active = false;
          stream->Join();
          return DownloadResult::kStopped;  // a file's stream keeps what arrived as partial data
        }
        observer.Held(n, stream->file.dataSize, false);
        if (const std::uint32_t waitMs = observer.PollWaitMs()) stream->WaitWhileRunning(waitMs);
      }
      observer.Held(n, stream->file.dataSize, false);
      const bool succeeded = started && stream->succeeded;
      observer.AttemptEnded(n, succeeded, stream->file.request.errorText);
      if (succeeded) {
        // A file is stored by the stream as it goes.
        if (body != nullptr)
          body->assign(reinterpret_cast<const char*>(stream->file.data.get()), stream->file.dataSize);
        return DownloadResult::kStored;
      }
    }
    observer.Pause(kRetryPauseMs);
    if (++n >= attempts || observer.StopRequested()) return DownloadResult::kFailed;
  }
}

}  // namespace

DownloadResult DownloadWithRetries(const std::string& path, const std::string& url, int attempts,
                                   std::uint64_t maxBytes, DownloadObserver& observer) {
  return Download(path, nullptr, url, attempts, maxBytes, observer);
}

DownloadResult DownloadToMemory(std::string* body, const std::string& url, int attempts, std::uint64_t maxBytes,
                                DownloadObserver& observer) {
  return Download(std::string(), body, url, attempts, maxBytes, observer);
}

}  // namespace http
