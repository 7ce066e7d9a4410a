#pragma once

#include <cstdint>

namespace http {

// Receives what a request brings in, piece by piece, on the thread that runs
// the request.
class DataReceivedCallback {
 public:
  virtual ~DataReceivedCallback() = default;

  // One piece of the response body, in arrival order.
  virtual void OnBodyData(const char* data, std::uint32_t length) = 0;

  // One response header line as received, with its line end; the status line
  // and the empty line that ends each header block come through here too.
  virtual void OnHeaderData(const char* data, std::uint32_t length) = 0;

  // Asked after every piece and now and then while nothing arrives; true
  // stops the transfer.
  virtual bool ShouldAbort() = 0;
};

}  // namespace http
