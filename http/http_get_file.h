#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "http/data_received_callback.h"
#include "http/file_handle.h"
#include "http/http_request_result.h"

namespace http {

struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

// A GET whose body is collected in one growing memory block (the manifest),
// or, for a file download, appended to the download's partial file as it
// arrives.
class HttpGetFile : public DataReceivedCallback {
 public:
  // Keeps `url` with every space written as "%20".
  explicit HttpGetFile(const std::string& url);
  HttpGetFile(const HttpGetFile&) = delete;
  HttpGetFile& operator=(const HttpGetFile&) = delete;

  // Runs the request into memory, starting from `buffer` (a block from
  // std::malloc of `capacity` bytes, or null), which the object then owns.
  // Returns the collected bytes (`dataSize` of them) when the request
  // succeeded, otherwise null; valid until the next Get or destruction.
  unsigned char* Get(unsigned char* buffer, std::uint32_t capacity);

  // From now on body pieces are appended to `partial` instead of being kept
  // in memory; its first `heldBytes` bytes were received earlier and the
  // request asks for what follows them. `partial` outlives the transfers.
  void AppendTo(FileHandle* partial, std::uint32_t heldBytes);

  // True while the partial file still starts with bytes of an earlier
  // attempt, that is, until an answer to the Range request turned out to be
  // the whole file.
  bool Resuming() const { return resumeOffset_ > 0; }

  // Drops everything held in the partial file; false when it cannot be cut.
  bool DropPartial();

  void OnBodyData(const char* data, std::uint32_t length) override;
  void OnHeaderData(const char*, std::uint32_t) override {}
  bool ShouldAbort() override { return !active || storeFailed_; }

  std::string url;
  std::unique_ptr<unsigned char, FreeBlock> data;
  std::uint32_t dataCapacity = 0;
  // Bytes held: written by the transfer thread, read by the owner for progress.
  std::atomic<std::uint32_t> dataSize{0};
  // Cleared by the owner to cancel; the transfer stops at the next piece or
  // progress call.
  std::atomic<bool> active{true};
  // The most bytes the body may hold (the manifest's cap, a file's size from
  // the manifest): a server that sends more fails the transfer as soon as it
  // does, and no byte past it is kept.
  std::uint64_t maxBytes = std::numeric_limits<std::uint32_t>::max();
  HttpRequestResult request;

 private:
  void Collect(const char* piece, std::uint32_t length);
  void Append(const char* piece, std::uint32_t length);

  FileHandle* partial_ = nullptr;
  std::uint32_t resumeOffset_ = 0;
  // A piece could not be stored (no memory, disk full, over 4 GiB): the
  // transfer stops and fails instead of going on with a hole.
  bool storeFailed_ = false;
};

}  // namespace http
