/*
 * Checks, without any network traffic, how HttpGetFileStream picks the name a finished download is
 * stored under, and how HttpGetFile escapes its URL. Each naming test builds one stream whose URL
 * has no listener and never starts it. It then writes the public fields the naming reads (header
 * text, effective URL, path, success and the server-name flag) before each call, so all cases run
 * in turn against the same object. ContentDispositionFileName reads only the header text, while
 * FinalFileName combines that name with the effective URL and the target path.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/http_get_file_stream.h"
#include "tests/http/test_servers.h"

namespace http {
namespace {

// Wraps a Content-Disposition value in a complete single-block response ending with the blank
// line, so each case differs only in the value.
std::string Disposition(const std::string& value) {
  return "HTTP/1.1 200 OK\r\nContent-Disposition: " + value + "\r\n\r\n";
}

// An empty expected name means the header text yields no usable name.
struct DispositionCase {
  std::string headerText;
  std::string name;
};

TEST(ContentDispositionFileName, TakesTheQuotedAttachmentName) {
  // The accepted form is narrow: the type must be exactly lower-case attachment, and the filename
  // must be quoted, closed and non-empty. The header name itself matches in any case. A backslash
  // inside the quotes is returned as it stands, and when two blocks carry the header, the later
  // block's name is taken.
  const DispositionCase cases[] = {
      {Disposition("attachment; filename=\"a.bin\""), "a.bin"},
      {"HTTP/1.1 200 OK\r\ncontent-disposition: attachment; filename=\"b.bin\"\r\n", "b.bin"},
      {Disposition("inline; filename=\"a.bin\""), ""},
      {Disposition("Attachment; filename=\"a.bin\""), ""},
      {Disposition("attachment"), ""},
      {Disposition("attachment; filename=a.bin"), ""},
      {Disposition("attachment; filename=\"\""), ""},
      {Disposition("attachment; filename=\""), ""},
      {Disposition("attachment; filename=\"dir\\x.bin\""), "dir\\x.bin"},
      {Disposition("attachment; filename=\"old.bin\"") + Disposition("attachment; filename=\"new.bin\""), "new.bin"},
      {"HTTP/1.1 200 OK\r\n\r\n", ""},
  };
  // The stream is only constructed, never started, so its unreachable URL is never contacted; it
  // serves as an object whose fields the cases overwrite.
  const std::string dir = http_test::FreshWorkDir();
  HttpGetFileStream stream(dir + "t.bin", "http://127.0.0.1:9/", true);
  for (const DispositionCase& c : cases) {
    // Replacing the header text between calls is enough, since each call reads the name from the
    // current text.
    stream.file.request.headerText = c.headerText;
    EXPECT_EQ(stream.ContentDispositionFileName(), c.name) << c.headerText;
  }
}

struct NameCase {
  const char* what;
  std::string path;
  bool succeeded;
  bool useServerName;
  std::string headerText;
  std::string effectiveUrl;
  std::string expected;
};

TEST(FinalFileName, UsesTheServersNameOnlyWhenAskedAndSucceeded) {
  const std::string cd = Disposition("attachment; filename=\"a.bin\"");
  const std::string none = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string url = "http://h/x/y/name.bin?q=1";
  // The server's name replaces only the file part of the target path, keeping its directory with
  // either separator. Without a disposition name, the last URL segment before any query or
  // fragment is used. The target name stays when the URL gives no segment, when not asked, or
  // after a failure. A name that is just dot-dot or holds a drive colon falls back to the target
  // name.
  const NameCase cases[] = {
      {"attachment name in the target's directory", "d/t.bin", true, true, cd, url, "d/a.bin"},
      {"backslash directory", "d\\e\\t.bin", true, true, cd, url, "d\\e\\a.bin"},
      {"no directory", "t.bin", true, true, cd, url, "a.bin"},
      {"last URL segment before the query", "d/t.bin", true, true, none, url, "d/name.bin"},
      {"last URL segment before the fragment", "d/t.bin", true, true, none, "http://h/x/n.bin#f", "d/n.bin"},
      {"query before a fragment", "d/t.bin", true, true, none, "http://h/n.bin?a#f", "d/n.bin"},
      {"URL path ends in a slash", "d/t.bin", true, true, none, "http://h/x/", "d/t.bin"},
      {"URL without a path", "d/t.bin", true, true, none, "http://h", "d/t.bin"},
      {"URL without //", "d/t.bin", true, true, none, "h/x/n.bin", "d/t.bin"},
      {"not asked for the server's name", "d/t.bin", true, false, cd, url, "d/t.bin"},
      {"failed download", "d/t.bin", false, true, cd, url, "d/t.bin"},
      // A name from the server stays inside the target's directory.
      {"parent directories dropped", "d/t.bin", true, true, Disposition("attachment; filename=\"../../e.bin\""), url,
       "d/e.bin"},
      {"backslash parents dropped", "d/t.bin", true, true,
       Disposition("attachment; filename=\"..\\..\\e.bin\""), url, "d/e.bin"},
      {"dot-dot refused", "d/t.bin", true, true, Disposition("attachment; filename=\"..\""), url, "d/t.bin"},
      {"drive or stream name refused", "d/t.bin", true, true, Disposition("attachment; filename=\"c:e.bin\""), url,
       "d/t.bin"},
  };
  const std::string dir = http_test::FreshWorkDir();
  HttpGetFileStream stream(dir + "t.bin", "http://127.0.0.1:9/", true);
  for (const NameCase& c : cases) {
    // Every field the naming reads is set in each case, so nothing carries over from the previous
    // case.
    stream.path = c.path;
    stream.succeeded = c.succeeded;
    stream.useServerName = c.useServerName;
    stream.file.request.headerText = c.headerText;
    stream.file.request.effectiveUrl = c.effectiveUrl;
    EXPECT_EQ(stream.FinalFileName(), c.expected) << c.what;
  }
  // Points the path back into the fresh work directory before the stream is destroyed, so nothing
  // is done under the last case's relative d/t.bin.
  stream.path = dir + "t.bin";
}

TEST(HttpGetFile, WritesSpacesAsPercent20Only) {
  // Only spaces are escaped, in path and query alike, each as %20; an existing percent escape, a
  // plus and a tab pass through unchanged.
  EXPECT_EQ(HttpGetFile("http://h/a b/c  d.bin?x=1 2").url, "http://h/a%20b/c%20%20d.bin?x=1%202");
  EXPECT_EQ(HttpGetFile("http://h/%41+\t.bin").url, "http://h/%41+\t.bin");
}

}  // namespace
}  // namespace http
