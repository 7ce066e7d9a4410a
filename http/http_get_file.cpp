/*
 * Receives a GET's body piece by piece from the request's callbacks. Each piece is stored in a
 * block from std::malloc that grows in 512 KiB steps or, after AppendTo, at the end of the partial
 * file. Get resets the state and runs the request. A piece that cannot be stored sets
 * storeFailed_; from then on further pieces are ignored and ShouldAbort stops the transfer.
 */
#include "http/http_get_file.h"

#include <cstring>
#include <limits>

namespace http {
namespace {

// The capacity grows in steps of this many bytes, so a body that arrives in many small pieces
// needs few reallocations.
constexpr std::uint32_t kGrowth = 524288;
// Sizes are kept in 32-bit counters, so no body may exceed their largest value.
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

HttpGetFile::HttpGetFile(const std::string& rawUrl) {
  for (char c : rawUrl) {
    if (c == ' ') {
      url += "%20";
    } else {
      url += c;
    }
  }
}

// Clearing partial_ and resumeOffset_ sends the pieces to Collect. Afterwards `active` holds
// whether the request succeeded.
unsigned char* HttpGetFile::Get(unsigned char* buffer, std::uint32_t capacity) {
  data.reset(buffer);
  dataCapacity = buffer != nullptr ? capacity : 0;
  dataSize = 0;
  active = true;
  partial_ = nullptr;
  resumeOffset_ = 0;
  storeFailed_ = false;
  const bool ok = request.Perform(url, std::string(), false, false, this, nullptr, nullptr, nullptr);
  active = ok;
  return ok ? data.get() : nullptr;
}

// dataSize starts at heldBytes so that the size checks in Append count the bytes already in the
// file.
void HttpGetFile::AppendTo(FileHandle* partial, std::uint32_t heldBytes) {
  partial_ = partial;
  resumeOffset_ = heldBytes;
  dataSize = heldBytes;
  storeFailed_ = false;
}

// The counters go back to 0 only once the file was cut, so they never claim fewer bytes than the
// file holds.
bool HttpGetFile::DropPartial() {
  if (partial_ == nullptr || !partial_->Truncate()) return false;
  dataSize = 0;
  resumeOffset_ = 0;
  return true;
}

void HttpGetFile::OnBodyData(const char* piece, std::uint32_t length) {
  if (!active || storeFailed_) return;
  if (partial_ != nullptr) {
    Append(piece, length);
  } else {
    Collect(piece, length);
  }
}

void HttpGetFile::Collect(const char* piece, std::uint32_t length) {
  // Summed in 64 bits so that the total cannot wrap before the checks.
  const std::uint64_t needed = static_cast<std::uint64_t>(dataSize) + length;
  if (needed > kMaxBytes || needed > maxBytes) {
    storeFailed_ = true;
    return;
  }
  if (dataCapacity < needed) {
    std::uint64_t capacity = dataCapacity;
    while (capacity < needed) capacity += kGrowth;
    if (capacity > kMaxBytes) capacity = kMaxBytes;
    void* grown = std::realloc(data.get(), static_cast<std::size_t>(capacity));
    if (grown == nullptr) {
      storeFailed_ = true;  // the old block stays ours
      return;
    }
    // realloc has already moved or kept the old block, so it is released before reset, which would
    // otherwise free it.
    data.release();
    data.reset(static_cast<unsigned char*>(grown));
    dataCapacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(data.get() + dataSize, piece, length);
  dataSize += length;
}

void HttpGetFile::Append(const char* piece, std::uint32_t length) {
  // Asked for the rest of the file but given all of it: a server that ignores
  // Range. Start the file over instead of appending a second copy.
  if (resumeOffset_ > 0 && request.CurrentStatus() != 206 && !DropPartial()) {
    storeFailed_ = true;
    return;
  }
  const std::uint64_t needed = static_cast<std::uint64_t>(dataSize) + length;
  if (needed > kMaxBytes || needed > maxBytes || !partial_->Write(piece, length)) {
    storeFailed_ = true;
    return;
  }
  dataSize += length;
}

}  // namespace http
