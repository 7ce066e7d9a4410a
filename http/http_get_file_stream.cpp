#include "http/http_get_file_stream.h"

#include <exception>
#include <limits>
#include <vector>

#include "platform/file.h"

namespace http {
namespace {

// The last segment of a URL's path: the text after the last "/" of the part
// that follows the host, before any query or fragment.
std::string LastUrlSegment(const std::string& url) {
  const std::size_t scheme = url.find("//");
  if (scheme == std::string::npos) return std::string();
  const std::size_t slash = url.find('/', scheme + 2);
  if (slash == std::string::npos) return std::string();
  std::string urlPath = url.substr(slash);
  const std::size_t end = urlPath.find_first_of("?#");
  if (end != std::string::npos) urlPath.erase(end);
  return urlPath.substr(urlPath.rfind('/') + 1);
}

// A name from the server must not lead out of the target's directory or
// into a stream or device name: only its last path component is used, and
// ".", ".." and names with ":" are refused.
std::string PlainFileName(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  std::string plain = separator == std::string::npos ? name : name.substr(separator + 1);
  if (plain == "." || plain == ".." || plain.find(':') != std::string::npos) plain.clear();
  return plain;
}

}  // namespace

HttpGetFileStream::HttpGetFileStream(const std::string& targetPath, const std::string& url, bool serverName)
    : file(url), path(targetPath), useServerName(serverName) {
  if (!partial_.Open(path + ".tmp")) return;  // Execute then fails without a request
  std::uint64_t size = 0;
  if (!partial_.Size(&size) || size > std::numeric_limits<std::uint32_t>::max() || !partial_.SeekToEnd()) {
    // Its length cannot serve as the resume offset: start the file over.
    size = 0;
    if (!partial_.Truncate()) partial_.Close();
  }
  file.AppendTo(&partial_, static_cast<std::uint32_t>(size));
  heldAtStart_ = static_cast<std::uint32_t>(size);
}

HttpGetFileStream::HttpGetFileStream(const std::string& url) : file(url), useServerName(false) {}

void HttpGetFileStream::LimitTo(std::uint64_t bytes) {
  file.maxBytes = bytes;
  if (heldAtStart_ > bytes && file.DropPartial()) heldAtStart_ = 0;
}

void HttpGetFileStream::Execute() {
  try {
    if (InMemory()) {
      succeeded = file.request.Perform(file.url, std::string(), false, false, &file, nullptr, nullptr, nullptr) &&
                  file.dataSize > 0;
    } else if (!partial_.IsOpen()) {
      succeeded = false;
    } else {
      const std::vector<std::string> range{"Range: bytes=" + std::to_string(heldAtStart_) + "-"};
      succeeded = file.request.Perform(file.url, std::string(), false, false, &file, &range, nullptr, nullptr);
      const long status = file.request.responseCode;
      if (!succeeded && status == 416) {
        // The server will not resume from these bytes (typically a partial
        // file as long as the file or longer): drop them so that the next
        // attempt starts from 0 instead of failing the same way forever.
        file.DropPartial();
      } else if (succeeded && file.Resuming() && status != 206) {
        // A whole-file answer with an empty body: the file is empty.
        succeeded = file.DropPartial();
      }
    }
  } catch (const std::exception&) {
    succeeded = false;  // out of memory for the request's texts
  }
  executed_ = true;
}

HttpGetFileStream::~HttpGetFileStream() {
  Join();
  partial_.Close();
  if (!executed_ || !succeeded || InMemory()) return;  // the partial file keeps every byte received
  try {
    // Nothing to do when it fails: a file that is not in place is caught by
    // the check of the stored file, and the partial file still holds it all.
    static_cast<void>(platform::MoveFileReplacingUtf8(path + ".tmp", FinalFileName()));
  } catch (const std::exception&) {
    // Out of memory for the names: the partial file stays for the next attempt.
  }
}

std::string HttpGetFileStream::FinalFileName() const {
  if (!succeeded || !useServerName) return path;
  std::string name = ContentDispositionFileName();
  if (name.empty()) name = LastUrlSegment(file.request.effectiveUrl);
  name = PlainFileName(name);
  if (name.empty()) return path;
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return name;
  return path.substr(0, separator + 1) + name;
}

std::string HttpGetFileStream::ContentDispositionFileName() const {
  const std::string value = file.request.HeaderValue("Content-Disposition:");
  if (value.find("attachment") == std::string::npos) return std::string();
  const std::string opening = "filename=\"";
  const std::size_t at = value.find(opening);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + opening.size();
  // Up to, not including, the value's last character: the closing quote.
  if (start + 1 >= value.size()) return std::string();
  return value.substr(start, value.size() - 1 - start);
}

}  // namespace http
