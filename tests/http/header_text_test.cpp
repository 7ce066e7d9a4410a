/*
 * Unit checks, with no network, of how HttpRequestResult reads the raw header text it collects:
 * value lookup, splitting into lines, and the two write callbacks that feed body and header bytes
 * in. After followed redirects the text holds one block per response, so lookups are also checked
 * against multi-block text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_request_result.h"

namespace http {
namespace {

struct HeaderValueCase {
  const char* what;
  std::string headerText;
  std::string name;
  std::string value;
};

TEST(HeaderValue, FindsTheValueByTheRules) {
  // One block whose values are padded: spaces around a value are trimmed, but tabs are kept, as
  // the cases below expect.
  const std::string block = "HTTP/1.1 200 OK\r\nContent-Length:   42  \r\nX-Tab: \tv\t \r\n\r\n";
  const std::string redirected =
      "HTTP/1.1 302 Found\r\nX-Step: first\r\nLocation: /b\r\n\r\nHTTP/1.1 200 OK\r\nX-Step: final\r\n\r\n";
  // The name passed in includes its colon and matches in any case. A value needs a space after the
  // colon, a value may run to the end of the text without a line end, and in redirected text the
  // last block holding the name supplies it.
  const HeaderValueCase cases[] = {
      {"spaces around the digits", block, "Content-Length:", "42"},
      {"lower-case name", block, "content-length:", "42"},
      {"upper-case name", block, "CONTENT-LENGTH:", "42"},
      {"tabs are kept", block, "X-Tab:", "\tv\t"},
      {"missing name", block, "X-Missing:", ""},
      {"empty name", block, "", ""},
      {"no space after the name", "HTTP/1.1 200 OK\r\nX-A:b", "X-A:", ""},
      {"last block wins", redirected, "x-step:", "final"},
      {"only in the first block", redirected, "Location:", "/b"},
      {"no line end after the value", "X-A: v", "X-A:", "v"},
      {"found inside another name", "X-Other-Content-Length: 5\r\n", "content-length:", "5"},
      {"value running to the end of text", "X-A: one two\n", "X-A:", "one two"},
  };
  for (const HeaderValueCase& c : cases) {
    HttpRequestResult request;
    request.headerText = c.headerText;
    // The name is held in a separate copy and compared afterwards, checking that HeaderValue
    // leaves its argument unchanged.
    const std::string name = c.name;
    EXPECT_EQ(request.HeaderValue(name), c.value) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
}

struct SplitCase {
  std::string headerText;
  std::vector<std::string> lines;
};

TEST(SplitHeaderLines, CutsAtEachLineEnd) {
  // Each CR LF, lone LF or lone CR ends a line, and whatever follows the last line end, even
  // nothing, becomes a final entry, so a header ending in a blank line gives two trailing empty
  // entries.
  const SplitCase cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\n", {"a", "", ""}},
      {"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", {"HTTP/1.1 200 OK", "X: 1", "", ""}},
  };
  for (const SplitCase& c : cases) {
    HttpRequestResult request;
    request.headerText = c.headerText;
    // Stale content is put in first to show that splitting replaces the vector rather than
    // appending to it.
    request.headerLines = {"left over"};
    request.SplitHeaderLines();
    EXPECT_EQ(request.headerLines, c.lines) << ::testing::PrintToString(c.headerText);
  }
}

// Receives pieces and asks to stop after a set number of them.
class CountingReceiver : public DataReceivedCallback {
 public:
  explicit CountingReceiver(int stopAfter) : stopAfter_(stopAfter) {}
  void OnBodyData(const char* data, std::uint32_t length) override {
    ++pieces;
    text.append(data, length);
  }
  void OnHeaderData(const char*, std::uint32_t) override {}
  bool ShouldAbort() override { return pieces >= stopAfter_; }
  int pieces = 0;
  std::string text;

 private:
  int stopAfter_;
};

TEST(Callbacks, HandOverPiecesAndStopWhenAsked) {
  char piece[] = "abcdef";
  CountingReceiver receiver(2);
  // The call reports size times count, 2 × 3 = 6, after handing all six bytes to the receiver. The
  // next call still delivers its 4 bytes, but the receiver now holds two pieces, so the call
  // returns 0, which ends a transfer.
  EXPECT_EQ(BodyCallback(piece, 2, 3, &receiver), 6u);
  EXPECT_EQ(BodyCallback(piece, 1, 4, &receiver), 0u);  // the piece is passed on, then the stop
  EXPECT_EQ(receiver.text, "abcdefabcd");

  HttpRequestResult request;
  // HeaderCallback appends to the request's header text, and with no request given it still
  // reports all 6 bytes as consumed.
  EXPECT_EQ(HeaderCallback(piece, 1, 6, &request), 6u);
  EXPECT_EQ(request.headerText, "abcdef");
  EXPECT_EQ(HeaderCallback(piece, 1, 6, nullptr), 6u);
}

}  // namespace
}  // namespace http
