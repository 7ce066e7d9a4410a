#pragma once

#include <cstdint>
#include <string>

#include "http/file_handle.h"
#include "http/http_get_file.h"
#include "platform/temp_thread.h"

namespace http {

// One attempt at downloading a file to `path`, run on a thread of its own
// (Execute). Received bytes go straight into the partial file, `path` +
// ".tmp", which is all that is kept between attempts: the next stream asks
// the server only for what follows them. A successful attempt moves the
// partial file to the final name when the stream is destroyed.
//
// Without a path the body is collected in memory (`file.data`, `file.dataSize`)
// instead: nothing is kept between attempts, each asks for the whole body, and
// one that brings no byte has failed.
class HttpGetFileStream : public platform::TempThread {
 public:
  // Opens (or creates) the partial file; nothing is sent yet.
  HttpGetFileStream(const std::string& path, const std::string& url, bool useServerName);
  // Into memory; nothing is sent yet.
  explicit HttpGetFileStream(const std::string& url);
  // Waits for the thread, then stores the file.
  ~HttpGetFileStream() override;

  // At most `bytes` bytes may arrive (the file's size from the manifest);
  // held bytes past it are dropped, so that the request starts from 0.
  void LimitTo(std::uint64_t bytes);

  // The one request (ranged into a file); sets `succeeded`.
  void Execute() override;

  bool InMemory() const { return path.empty(); }

  // Where a successful download is stored: `path`, or with `useServerName`
  // the server's name for the file in the directory of `path`.
  std::string FinalFileName() const;

  // The file name of a Content-Disposition attachment, as the server wrote
  // it; empty when there is none.
  std::string ContentDispositionFileName() const;

  HttpGetFile file;
  std::string path;
  bool useServerName;
  bool succeeded = true;

 private:
  FileHandle partial_;
  std::uint32_t heldAtStart_ = 0;
  // Execute ran to its end; a stream that never ran stores nothing.
  bool executed_ = false;
};

}  // namespace http
