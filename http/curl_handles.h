#pragma once

#include <curl/curl.h>

#include "platform/scoped_handle.h"

namespace http {

// Owners of libcurl's easy handle and header list, released on every path.
struct CurlEasyTraits {
  using Handle = CURL*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { curl_easy_cleanup(handle); }
};
using CurlEasy = platform::ScopedHandle<CurlEasyTraits>;

struct CurlHeaderListTraits {
  using Handle = curl_slist*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { curl_slist_free_all(handle); }
};
using CurlHeaderList = platform::ScopedHandle<CurlHeaderListTraits>;

}  // namespace http
