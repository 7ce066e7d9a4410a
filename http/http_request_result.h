#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "http/data_received_callback.h"

namespace http {

// One synchronous HTTP request over libcurl, reusable for any number of
// requests; each Perform starts by clearing the results of the last one.
class HttpRequestResult : public DataReceivedCallback {
 public:
  HttpRequestResult() = default;
  HttpRequestResult(const HttpRequestResult&) = delete;
  HttpRequestResult& operator=(const HttpRequestResult&) = delete;

  // Runs one request on the calling thread. A non-empty `postBody` makes it a
  // POST; `headersOnly` asks with GET but reads no body. Body pieces go to
  // `receiver` (this object's `bodyText` when null). `extraHeaders` are whole
  // request header lines without line ends. True when the request succeeded:
  // libcurl left no error message and the host name was resolved.
  bool Perform(const std::string& url, const std::string& postBody, bool headersOnly, bool splitHeaders,
               DataReceivedCallback* receiver, const std::vector<std::string>* extraHeaders,
               const std::int32_t* timeoutMs, const std::int64_t* maxRecvSpeed);

  void Reset();

  // The value of the named header (case-insensitive, pass it with its colon)
  // from the last header line that holds it, trimmed of spaces; empty when
  // there is none.
  std::string HeaderValue(const std::string& name) const;

  // Replaces `headerLines` by the lines of `headerText`.
  void SplitHeaderLines();

  // The status code of the response whose header or body is arriving now; 0
  // before the first status line of a request.
  int CurrentStatus() const { return currentStatus_; }

  void OnBodyData(const char* data, std::uint32_t length) override;
  void OnHeaderData(const char* data, std::uint32_t length) override;
  bool ShouldAbort() override { return false; }

  std::string errorText;
  std::string effectiveUrl;
  std::vector<std::string> headerLines;
  std::string bodyText;
  std::string headerText;
  long responseCode = 0;

  // A transfer that receives less than one byte per second for this long
  // fails, so that a stalled connection ends in a retry instead of holding
  // its thread forever.
  long lowSpeedTimeSeconds = 60;

 private:
  bool PerformRequest(const std::string& url, const std::string& postBody, bool headersOnly, bool splitHeaders,
                      DataReceivedCallback* receiver, const std::vector<std::string>* extraHeaders,
                      const std::int32_t* timeoutMs, const std::int64_t* maxRecvSpeed);

  int currentStatus_ = 0;
};

// libcurl's write callback: hands the piece to the DataReceivedCallback at
// `user` and returns 0 (stop) when it asks to abort, otherwise the piece's size.
std::size_t BodyCallback(char* data, std::size_t size, std::size_t count, void* user);

// libcurl's header callback, the same for header lines.
std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace http
