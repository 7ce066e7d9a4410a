// libFuzzer target for the header text of an HTTP request: the input arrives
// line by line as libcurl hands header lines over, is split into lines and
// searched for header values, and a download stream takes the server's file
// name from it. Checks what the lookups promise: values hold no line end and
// no space at either end; lines hold no CR; a name from the server is a plain
// file name in the download's directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "http/http_get_file_stream.h"
#include "http/http_request_result.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckValue(const std::string& value) {
  Check(value.find_first_of("\r\n") == std::string::npos);
  Check(value.empty() || (value.front() != ' ' && value.back() != ' '));
}

// One stream for the whole run: it only opens its (empty) partial file and,
// never executed, stores nothing when destroyed.
http::HttpGetFileStream& Stream() {
  static const std::unique_ptr<http::HttpGetFileStream> stream = std::make_unique<http::HttpGetFileStream>(
      fuzz::MakeDir("downloads") + "/file.bin", "http://127.0.0.1/file.bin", true);
  return *stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  http::HttpRequestResult request;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    request.OnHeaderData(text.data() + at, static_cast<std::uint32_t>(end - at));
    Check(request.CurrentStatus() >= 0 && request.CurrentStatus() <= 999);
    at = end;
  }
  Check(request.headerText == text);

  request.SplitHeaderLines();
  std::size_t total = 0;
  for (const std::string& line : request.headerLines) {
    Check(line.find('\r') == std::string::npos);
    total += line.size();
  }
  Check(total <= text.size());

  // A header name as the input's second line starts it, and the input's first
  // bytes as they are.
  std::string ownName;
  const std::size_t second = text.find('\n');
  if (second != std::string::npos) {
    const std::size_t colon = text.find(':', second);
    if (colon != std::string::npos && colon - second <= 64) ownName = text.substr(second + 1, colon - second);
  }
  const std::string names[] = {"Content-Length:", "Content-Range:", "Content-Disposition:", "Location:",
                               ownName, text.substr(0, 8)};
  for (const std::string& name : names) CheckValue(request.HeaderValue(name));

  http::HttpGetFileStream& stream = Stream();
  stream.file.request.headerText = text;
  stream.file.request.effectiveUrl = request.HeaderValue("Location:");
  stream.succeeded = true;
  const std::string prefix = fuzz::WorkDir() + "/downloads/";
  const std::string stored = stream.FinalFileName();
  Check(stored.compare(0, prefix.size(), prefix) == 0);
  const std::string name = stored.substr(prefix.size());
  Check(!name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos);
  return 0;
}
