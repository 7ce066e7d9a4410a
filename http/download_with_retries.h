#pragma once

#include <cstdint>
#include <string>

namespace http {

// What a download with retries tells its owner, and asks it.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // Asked while an attempt runs and after each failed one: true ends the
  // download at once, keeping what arrived as partial data.
  virtual bool StopRequested() = 0;
  // The bytes held by attempt `attempt` (from 0): once as it starts, at every
  // poll while it runs, and once when it has ended. The observer sets the
  // pace of the polls: the call returns when the next poll is due.
  virtual void Held(int attempt, std::uint32_t bytes, bool starting) = 0;
  // An attempt ended; `error` is the transfer's error text when it failed.
  virtual void AttemptEnded(int attempt, bool succeeded, const std::string& error) = 0;
  // Holds the loop between a failed attempt and the next.
  virtual void Pause(std::uint32_t milliseconds) = 0;
  // How long the loop may wait for a running attempt to end before its next
  // poll; 0 when Held() sets the pace itself.
  virtual std::uint32_t PollWaitMs() const { return 0; }
};

enum class DownloadResult { kStored, kFailed, kStopped };

// Downloads `url` to `path` in up to `attempts` attempts, each a stream that
// resumes from the partial file (`path` + ".tmp") on a thread of its own,
// with a 500 ms pause after each failed one; an answer longer than
// `maxBytes` fails its attempt. The one retry loop of the updater and of
// `tovrel-tool get`.
[[nodiscard]] DownloadResult DownloadWithRetries(const std::string& path, const std::string& url, int attempts,
                                   std::uint64_t maxBytes, DownloadObserver& observer);

// The same loop into memory (the manifest and its signature): each attempt
// asks for the whole body, one that brings no byte has failed, and `body`
// gets the body of the attempt that succeeded.
[[nodiscard]] DownloadResult DownloadToMemory(std::string* body, const std::string& url, int attempts,
                                              std::uint64_t maxBytes, DownloadObserver& observer);

}  // namespace http
