// HttpRequestResult and HttpGetFile against a real nginx.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_get_file.h"
#include "http/http_request_result.h"
#include "tests/http/test_servers.h"

namespace http {
namespace {

using http_test::NginxUrl;
using http_test::ServedFile;

// Counts response blocks by their status-line prefix; each followed redirect adds a block, so a
// response with no redirect gives 1.
int CountBlocks(const std::string& headerText) {
  int blocks = 0;
  for (std::size_t at = headerText.find("HTTP/1.1 "); at != std::string::npos;
       at = headerText.find("HTTP/1.1 ", at + 1)) {
    ++blocks;
  }
  return blocks;
}

TEST(Request, GetCollectsBodyAndHeader) {
  HttpRequestResult request;
  const std::string url = NginxUrl("/files/small.bin");
  // The fourth argument is true here and false in the second request below, which leaves
  // headerLines empty, so it decides whether the header text is split into lines.
  ASSERT_TRUE(request.Perform(url, "", false, true, nullptr, nullptr, nullptr, nullptr)) << request.errorText;
  EXPECT_EQ(request.bodyText, ServedFile("small.bin"));
  EXPECT_EQ(request.responseCode, 200);
  EXPECT_EQ(request.effectiveUrl, url);
  EXPECT_TRUE(request.errorText.empty());
  // The lookup name carries its trailing colon; small.bin is served as 1000 bytes.
  EXPECT_EQ(request.HeaderValue("Content-Length:"), "1000");
  ASSERT_GE(request.headerLines.size(), 3u);
  EXPECT_EQ(request.headerLines.front(), "HTTP/1.1 200 OK");
  EXPECT_EQ(request.headerLines.back(), "");  // the header text ends with CR LF

  // The object is reused: a second request starts from empty results.
  ASSERT_TRUE(request.Perform(NginxUrl("/files/empty.bin"), "", false, false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(request.bodyText, "");
  // A single block shows the header text was reset, not appended to the previous request's text.
  EXPECT_TRUE(request.headerLines.empty());
  EXPECT_EQ(CountBlocks(request.headerText), 1);
}

TEST(Request, RangeFromTheMiddleGives206AndTheRest) {
  HttpRequestResult request;
  // Extra header lines are passed as complete "Name: value" strings through the sixth argument.
  const std::vector<std::string> range{"Range: bytes=1000000-"};
  ASSERT_TRUE(request.Perform(NginxUrl("/files/data.bin"), "", false, false, nullptr, &range, nullptr, nullptr));
  EXPECT_EQ(request.responseCode, 206);
  EXPECT_EQ(request.bodyText, ServedFile("data.bin").substr(1000000));
  // nginx reports the total, 3145731 bytes, so the range ends at byte 3145730 and the body holds
  // the remaining 3145731 − 1000000 = 2145731 bytes.
  EXPECT_EQ(request.HeaderValue("content-range:"), "bytes 1000000-3145730/3145731");
}

TEST(Request, MissingFileFailsWith404) {
  HttpRequestResult request;
  // A 404 makes Perform return false although a response arrived, and responseCode and
  // effectiveUrl are still filled in.
  EXPECT_FALSE(request.Perform(NginxUrl("/files/missing.bin"), "", false, false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(request.errorText.empty());
  EXPECT_EQ(request.responseCode, 404);
  EXPECT_EQ(request.effectiveUrl, NginxUrl("/files/missing.bin"));
}

TEST(Request, RefusedConnectionFails) {
  HttpRequestResult request;
  // Port 9 (discard) has no listener on this machine's loopback.
  EXPECT_FALSE(request.Perform("http://127.0.0.1:9/", "", false, false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(request.errorText.empty());
  // With no response received at all, responseCode stays 0.
  EXPECT_EQ(request.responseCode, 0);
}

struct RedirectCase {
  const char* path;
  int blocks;
};

TEST(Request, FollowsRedirectsAndReadsTheLastBlock) {
  // Each hop adds a block: 2 blocks for one redirect, 3 for the chain, which therefore has two
  // redirects.
  const RedirectCase cases[] = {{"/redirect/once", 2}, {"/redirect/chain", 3}};
  for (const RedirectCase& c : cases) {
    HttpRequestResult request;
    ASSERT_TRUE(request.Perform(NginxUrl(c.path), "", false, false, nullptr, nullptr, nullptr, nullptr)) << c.path;
    EXPECT_EQ(request.effectiveUrl, NginxUrl("/files/small.bin")) << c.path;
    EXPECT_EQ(CountBlocks(request.headerText), c.blocks) << c.path;
    // Both blocks before the last carry X-Step too, so getting "final" in either letter case shows
    // the lookup reads the last block.
    EXPECT_EQ(request.HeaderValue("X-Step:"), "final") << c.path;
    EXPECT_EQ(request.HeaderValue("x-STEP:"), "final") << c.path;
    EXPECT_EQ(request.responseCode, 200) << c.path;
    EXPECT_EQ(request.bodyText, ServedFile("small.bin")) << c.path;
  }
}

TEST(Request, PostSendsTheBodyAndDoesNotFollowRedirects) {
  HttpRequestResult request;
  // A non-empty second argument sends a POST; the 302 comes back unfollowed, effectiveUrl stays
  // the first URL, and Perform still returns true.
  EXPECT_TRUE(request.Perform(NginxUrl("/redirect/once"), "a=1", false, false, nullptr, nullptr, nullptr, nullptr))
      << request.errorText;
  EXPECT_EQ(request.responseCode, 302);
  EXPECT_EQ(request.effectiveUrl, NginxUrl("/redirect/once"));
  EXPECT_EQ(CountBlocks(request.headerText), 1);
  // nginx serves no POST to a static file.
  EXPECT_FALSE(request.Perform(NginxUrl("/files/small.bin"), "a=1", false, false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(request.responseCode, 405);
  // Confirms from the server's side that the request went out as a POST and was refused.
  EXPECT_NE(http_test::NginxRequests().find("POST /files/small.bin HTTP/1.1 405"), std::string::npos);
}

TEST(Request, HeadersOnlyReadsNoBodyAndHandsOverTheHeader) {
  HttpRequestResult request;
  // The third argument asks for headers only; the check below shows the request still went out as
  // a GET.
  ASSERT_TRUE(request.Perform(NginxUrl("/files/small.bin"), "", true, false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(request.responseCode, 200);
  // The header reaches the body receiver too; the body itself does not come.
  EXPECT_EQ(request.bodyText, request.headerText);
  EXPECT_NE(http_test::NginxRequests().find("GET /files/small.bin HTTP/1.1 200"), std::string::npos);
}

// Stops the transfer once it holds some bytes.
class StoppingReceiver : public DataReceivedCallback {
 public:
  void OnBodyData(const char*, std::uint32_t length) override { received += length; }
  void OnHeaderData(const char*, std::uint32_t) override {}
  // Asking to stop as soon as any byte has arrived ends the transfer well before the 3145731-byte
  // file is complete.
  bool ShouldAbort() override { return received > 0; }
  std::uint64_t received = 0;
};

TEST(Request, ReceiverStopsTheTransfer) {
  HttpRequestResult request;
  StoppingReceiver receiver;
  // A stop requested by the receiver fails the request with error text, and bytes handed to a
  // receiver are not also collected in bodyText.
  EXPECT_FALSE(request.Perform(NginxUrl("/files/data.bin"), "", false, false, &receiver, nullptr, nullptr, nullptr));
  EXPECT_FALSE(request.errorText.empty());
  EXPECT_GT(receiver.received, 0u);
  EXPECT_LT(receiver.received, 3145731u);
  EXPECT_TRUE(request.bodyText.empty());
}

TEST(Request, ExtraHeadersGivenButEmptySendNoLine) {
  HttpRequestResult request;
  // An empty list given through the pointer adds no line; the fault server records a request
  // without Range as "-". The second request's Range line is recorded as bytes=7-, and its body is
  // the pattern from byte 7 of the 10.
  const std::vector<std::string> none;
  const std::vector<std::string> one{"Range: bytes=7-"};
  ASSERT_TRUE(request.Perform(http_test::FaultUrl("/file/10?id=extra-headers"), "", false, false, nullptr, &none,
                              nullptr, nullptr));
  ASSERT_TRUE(request.Perform(http_test::FaultUrl("/file/10?id=extra-headers"), "", false, false, nullptr, &one,
                              nullptr, nullptr));
  EXPECT_EQ(request.bodyText, http_test::Pattern(7, 10));
  EXPECT_EQ(http_test::RangesSeen("extra-headers"), "-\nbytes=7-\n");
}

TEST(HttpGetFile, CollectsTheBodyInMemory) {
  HttpGetFile get(NginxUrl("/files/data.bin"));
  // Passing no block of the caller's lets Get allocate its own; the returned pointer covers
  // dataSize bytes.
  const unsigned char* data = get.Get(nullptr, 0);
  ASSERT_NE(data, nullptr) << get.request.errorText;
  EXPECT_TRUE(get.active);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), get.dataSize), ServedFile("data.bin"));
  // Capacity grows in steps of 524288 bytes and stays less than one step above the data. For the
  // 3145731-byte file that is 7 × 524288 = 3670016, since 6 steps give only 3145728.
  EXPECT_EQ(get.dataCapacity % 524288, 0u);
  EXPECT_GE(get.dataCapacity, get.dataSize.load());
  EXPECT_LT(get.dataCapacity - get.dataSize, 524288u);

  // Again, starting from a block of the caller's.
  auto* block = static_cast<unsigned char*>(std::malloc(16));
  ASSERT_NE(block, nullptr);
  HttpGetFile small(NginxUrl("/files/small.bin"));
  data = small.Get(block, 16);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), small.dataSize), ServedFile("small.bin"));
}

TEST(HttpGetFile, EmptyBodySucceedsButGivesNoBlock) {
  HttpGetFile get(NginxUrl("/files/empty.bin"));
  // A zero-byte body also gives a null pointer, so active, not the pointer, tells this success
  // apart from the failure below.
  EXPECT_EQ(get.Get(nullptr, 0), nullptr);
  EXPECT_TRUE(get.active);  // the request itself succeeded
  EXPECT_EQ(get.dataSize, 0u);

  HttpGetFile missing(NginxUrl("/files/missing.bin"));
  EXPECT_EQ(missing.Get(nullptr, 0), nullptr);
  EXPECT_FALSE(missing.active);
}

TEST(HttpGetFile, SpacesInTheUrlAreSentAsPercent20) {
  // The path holds a space; the server's record shows it arrived as %20.
  HttpGetFile get(NginxUrl("/files/a b.bin"));
  const unsigned char* data = get.Get(nullptr, 0);
  ASSERT_NE(data, nullptr) << get.request.errorText;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), get.dataSize), ServedFile("a b.bin"));
  EXPECT_NE(http_test::NginxRequests().find("GET /files/a%20b.bin HTTP/1.1 200"), std::string::npos);
}

}  // namespace
}  // namespace http
