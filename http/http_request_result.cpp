#include "http/http_request_result.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "http/ascii_lower.h"
#include "http/curl_handles.h"
#include "http/proxy_route.h"

namespace http {
namespace {

static_assert(CURL_ERROR_SIZE == 256, "the error buffer is 256 bytes");

constexpr long kReceiveBufferBytes = 524288;

// Asked by libcurl about once a second even while nothing arrives, so a
// cancelled transfer stops although no body piece comes to ask for it.
int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  try {
    return static_cast<DataReceivedCallback*>(user)->ShouldAbort() ? 1 : 0;
  } catch (const std::exception&) {
    return 1;
  }
}

// libcurl's setters take long for numbers.
bool SetLong(CURL* curl, CURLoption option, long value) { return curl_easy_setopt(curl, option, value) == CURLE_OK; }

// Sends the request through `proxy`, or directly when it is empty. A proxy
// that asks who we are gets the logged-on user through Windows' own NTLM or
// Negotiate; Basic only with the credentials its setting carries.
bool SetProxy(CURL* curl, const std::string& proxy, const std::string& noProxy) {
  bool set = curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
  if (proxy.empty()) return set;
  set = set && curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str()) == CURLE_OK;
  const std::size_t schemeEnd = proxy.find("://");
  const bool withCredentials = proxy.find('@', schemeEnd == std::string::npos ? 0 : schemeEnd) != std::string::npos;
  if (withCredentials) return set && SetLong(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  set = set && SetLong(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NTLM | CURLAUTH_NEGOTIATE));
  return set && curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":") == CURLE_OK;
}

// Whether a transfer that went through a proxy failed at the proxy: it could
// not be reached, refused the tunnel or wanted credentials we do not have,
// or closed the connection without answering. Then going direct may work.
bool FailedAtProxy(CURL* curl, CURLcode code, long responseCode, bool anyHeader) {
  switch (code) {
    case CURLE_OK:
      return false;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return true;
    default:
      break;
  }
  long connectCode = 0;
  if (curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK && connectCode >= 300) {
    return true;
  }
  if (responseCode == 407) return true;
  const bool silent = code == CURLE_OPERATION_TIMEDOUT || code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR ||
                      code == CURLE_SEND_ERROR;
  return silent && !anyHeader;
}

// curl_easy_perform along the system's proxy route for `url`: each proxy in
// turn, then directly, as long as the failure was the proxy's and nothing of
// the body has arrived. Between tries `result` starts afresh.
CURLcode PerformByRoute(HttpRequestResult& result, CURL* h, const std::string& url, DataReceivedCallback* bodyReceiver,
                        char* errorBuffer) {
  const ProxyRoute route = SystemProxyRoute(url);
  // Without a proxy from the system the request is exactly what it always was.
  if (route.proxies.empty()) return curl_easy_perform(h);

  std::vector<std::string> tries;
  for (const std::string& proxy : route.proxies) {
    if (!ProxyFailedRecently(proxy)) tries.push_back(proxy);
  }
  tries.emplace_back();  // then directly
  CURLcode code = CURLE_FAILED_INIT;
  for (const std::string& proxy : tries) {
    if (&proxy != &tries.front()) {
      result.Reset();
      std::memset(errorBuffer, 0, CURL_ERROR_SIZE);
    }
    if (!SetProxy(h, proxy, route.noProxy)) {
      // A failure must leave a message (an empty one counts as success); not
      // the proxy itself, which may carry credentials.
      std::snprintf(errorBuffer, CURL_ERROR_SIZE, "this libcurl cannot set a proxy");
      return CURLE_FAILED_INIT;
    }
    code = curl_easy_perform(h);
    if (proxy.empty() || bodyReceiver->ShouldAbort()) break;
    curl_off_t bodyBytes = 0;
    if (curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes) != CURLE_OK || bodyBytes > 0) break;
    long status = 0;
    (void)curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!FailedAtProxy(h, code, status, !result.headerText.empty())) break;
    NoteProxyFailed(proxy);
  }
  return code;
}

}  // namespace

std::size_t BodyCallback(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  try {
    auto* receiver = static_cast<DataReceivedCallback*>(user);
    receiver->OnBodyData(data, static_cast<std::uint32_t>(n));
    return receiver->ShouldAbort() ? 0 : n;
  } catch (const std::exception&) {
    return 0;  // libcurl ends the transfer with a write error
  }
}

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  if (user == nullptr) return n;
  try {
    auto* receiver = static_cast<DataReceivedCallback*>(user);
    receiver->OnHeaderData(data, static_cast<std::uint32_t>(n));
    return receiver->ShouldAbort() ? 0 : n;
  } catch (const std::exception&) {
    return 0;
  }
}

void HttpRequestResult::OnBodyData(const char* data, std::uint32_t length) { bodyText.append(data, length); }

void HttpRequestResult::OnHeaderData(const char* data, std::uint32_t length) {
  headerText.append(data, length);
  // "HTTP/1.1 206 Partial Content": a new response begins.
  if (length >= 5 && std::string(data, 5) == "HTTP/") {
    std::uint32_t i = 5;
    while (i < length && data[i] != ' ') ++i;
    while (i < length && data[i] == ' ') ++i;
    int status = 0;
    for (int digits = 0; i < length && digits < 3 && data[i] >= '0' && data[i] <= '9'; ++i, ++digits) {
      status = status * 10 + (data[i] - '0');
    }
    currentStatus_ = status;
  }
}

void HttpRequestResult::Reset() {
  errorText.clear();
  effectiveUrl.clear();
  headerLines.clear();
  bodyText.clear();
  headerText.clear();
  responseCode = 0;
  currentStatus_ = 0;
}

bool HttpRequestResult::Perform(const std::string& url, const std::string& postBody, bool headersOnly,
                                bool splitHeaders, DataReceivedCallback* receiver,
                                const std::vector<std::string>* extraHeaders, const std::int32_t* timeoutMs,
                                const std::int64_t* maxRecvSpeed) {
  try {
    return PerformRequest(url, postBody, headersOnly, splitHeaders, receiver, extraHeaders, timeoutMs,
                          maxRecvSpeed);
  } catch (const std::exception&) {
    return false;  // out of memory for the texts; the handle and list are released by their owners
  }
}

bool HttpRequestResult::PerformRequest(const std::string& url, const std::string& postBody, bool headersOnly,
                                       bool splitHeaders, DataReceivedCallback* receiver,
                                       const std::vector<std::string>* extraHeaders,
                                       const std::int32_t* timeoutMs, const std::int64_t* maxRecvSpeed) {
  Reset();
  // The first easy handle of the process initialises libcurl globally.
  CurlEasy curl(curl_easy_init());
  if (!curl.IsValid()) return false;
  CURL* const h = curl.Get();
  CurlHeaderList headerList;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  DataReceivedCallback* const bodyReceiver = receiver != nullptr ? receiver : this;
  const bool isGet = postBody.empty();

  bool set = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
  const curl_version_info_data* version = curl_version_info(CURLVERSION_FOURTH);
  if (version != nullptr && (version->features & CURL_VERSION_SSL) != 0) {
    set = set && SetLong(h, CURLOPT_SSL_VERIFYPEER, 0);
    set = set && SetLong(h, CURLOPT_SSL_VERIFYHOST, 0);
  }
  if (!isGet) {
    set = set && SetLong(h, CURLOPT_POST, 1);
    set = set && curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody.c_str()) == CURLE_OK;
  } else {
    set = set && SetLong(h, CURLOPT_FOLLOWLOCATION, 1);
    if (headersOnly) {
      set = set && SetLong(h, CURLOPT_HEADER, 1);
      set = set && SetLong(h, CURLOPT_NOBODY, 1);
      set = set && curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET") == CURLE_OK;
    }
  }
  set = set && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BodyCallback) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(bodyReceiver)) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void*>(static_cast<DataReceivedCallback*>(this))) ==
                   CURLE_OK;
  if (extraHeaders != nullptr) {
    for (const std::string& line : *extraHeaders) {
      curl_slist* longer = curl_slist_append(headerList.Get(), line.c_str());
      if (longer == nullptr) return false;  // the list so far is still ours
      headerList.Release();
      headerList.Reset(longer);
    }
    set = set && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.Get()) == CURLE_OK;
  }
  if (maxRecvSpeed != nullptr) {
    set = set && curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(*maxRecvSpeed)) ==
                     CURLE_OK;
  }
  if (timeoutMs != nullptr) set = set && SetLong(h, CURLOPT_TIMEOUT_MS, *timeoutMs);
  set = set && SetLong(h, CURLOPT_CONNECTTIMEOUT_MS, 10000);
  set = set && SetLong(h, CURLOPT_FAILONERROR, 1);
  // A cancellation must reach a transfer that receives nothing, and a stalled
  // connection must end the attempt so that the next one resumes it.
  set = set && SetLong(h, CURLOPT_NOPROGRESS, 0);
  set = set && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressCallback) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(bodyReceiver)) == CURLE_OK;
  set = set && SetLong(h, CURLOPT_LOW_SPEED_LIMIT, 1);
  // Pieces of up to 512 KiB instead of libcurl's 16 KiB: far fewer system
  // calls per byte on a fast link (each piece still reaches the disk as it
  // arrives).
  set = set && SetLong(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set = set && SetLong(h, CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSeconds);
  if (!set) return false;  // this libcurl lacks something every request relies on

  const CURLcode code = PerformByRoute(*this, h, url, bodyReceiver, errorBuffer);
  if (code != CURLE_OK) errorText = errorBuffer;  // up to its first zero byte

  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) responseCode = status;
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    effectiveUrl = effective;
  }

  curl.Reset();
  headerList.Reset();
  if (splitHeaders) SplitHeaderLines();

  if (code == CURLE_COULDNT_RESOLVE_HOST) return false;
  return errorText.empty();
}

std::string HttpRequestResult::HeaderValue(const std::string& name) const {
  if (name.empty()) return std::string();
  const std::string text = AsciiLower(headerText);
  const std::string key = AsciiLower(name);
  std::size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  // Move on to the last line that holds the name: with redirects that is the
  // final response's header block.
  for (;;) {
    const std::size_t cr = text.find('\r', at + 1);
    if (cr == std::string::npos) break;
    const std::size_t next = text.find(key, cr);
    if (next == std::string::npos) break;
    at = next;
  }
  const std::size_t space = headerText.find(' ', at);
  if (space == std::string::npos) return std::string();
  const std::size_t end = headerText.find('\r', space);
  std::string value;
  for (std::size_t i = space; i < headerText.size() && i != end; ++i) {
    if (headerText[i] != '\n') value += headerText[i];
  }
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = value.find_last_not_of(' ');
  return value.substr(first, last - first + 1);
}

void HttpRequestResult::SplitHeaderLines() {
  headerLines.clear();
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = headerText.find('\r', pos);
    if (end == std::string::npos) end = headerText.find('\n', pos);
    if (end == std::string::npos) break;
    headerLines.push_back(headerText.substr(pos, end - pos));
    pos = end + 1;
    if (pos < headerText.size() && headerText[pos] == '\n') ++pos;
  }
  headerLines.push_back(headerText.substr(pos));
}

}  // namespace http
