// HttpGetFileStream against our fault-injecting server: resuming, the partial
// file, servers that ignore or refuse ranges, stalls and cancellation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "http/http_get_file_stream.h"
#include "platform/clock.h"
#include "tests/http/test_servers.h"
#include "tests/support/whole_file.h"

namespace http {
namespace {

using http_test::FaultUrl;
using http_test::FileExists;
using http_test::Pattern;
using http_test::RangesSeen;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Polls until the thread has ended, at most `limitMs`.
bool WaitIdle(HttpGetFileStream* stream, std::uint32_t limitMs) {
  // Polls in 10 ms steps; the check after the loop catches a thread that ended during the last
  // sleep.
  for (std::uint32_t waited = 0; waited < limitMs; waited += 10) {
    if (stream->IsIdle()) return true;
    platform::SleepMs(10);
  }
  return stream->IsIdle();
}

// Waits until the stream holds at least `bytes`, at most 10 s.
bool WaitForBytes(HttpGetFileStream* stream, std::uint32_t bytes) {
  // At most 1000 sleeps of 10 ms, hence the 10 s limit; dataSize is read while the stream's own
  // thread is adding to it.
  for (int i = 0; i < 1000 && stream->file.dataSize < bytes; ++i) platform::SleepMs(10);
  return stream->file.dataSize >= bytes;
}

struct Attempt {
  bool succeeded;
  std::uint32_t heldAtStart;
  std::uint32_t heldAtEnd;
};

// One attempt the way the update engine makes it: a new stream on its own
// thread, polled until it ends, then destroyed (which stores the bytes).
Attempt RunAttempt(const std::string& path, const std::string& url, bool useServerName = false,
                   long lowSpeedTimeSeconds = 60) {
  // Each attempt uses a fresh stream, so whatever carries over between attempts comes from the
  // partial file on disk, not from memory.
  auto stream = std::make_unique<HttpGetFileStream>(path, url, useServerName);
  stream->file.request.lowSpeedTimeSeconds = lowSpeedTimeSeconds;
  // heldAtStart is read before Start, so it shows how many bytes the constructor took over from an
  // existing partial file.
  Attempt attempt{false, stream->file.dataSize, 0};
  EXPECT_TRUE(stream->IsIdle());
  EXPECT_TRUE(stream->Start());
  // Allows up to 60 s for the attempt's thread to finish.
  EXPECT_TRUE(WaitIdle(stream.get(), 60000)) << "the attempt did not end";
  attempt.succeeded = stream->succeeded;
  attempt.heldAtEnd = stream->file.dataSize;
  return attempt;
}

TEST(Stream, FirstAttemptAsksFromZeroAndStoresTheExactFile) {
  const std::string dir = http_test::FreshWorkDir();
  // The old file is longer than the download; the exact-content check below shows it was replaced
  // as a whole, not overwritten in place.
  WriteWholeFile(dir + "t.bin", std::string(500000, 'x'));  // an older, longer file is replaced
  const Attempt a = RunAttempt(dir + "t.bin", FaultUrl("/file/200000?id=first"));
  EXPECT_TRUE(a.succeeded);
  EXPECT_EQ(a.heldAtStart, 0u);
  EXPECT_EQ(a.heldAtEnd, 200000u);
  EXPECT_EQ(ReadWholeFile(dir + "t.bin"), Pattern(0, 200000));
  EXPECT_FALSE(FileExists(dir + "t.bin.tmp"));
  // Even with nothing held, the stream sends a Range header, bytes=0-, whereas DownloadToMemory
  // sends none.
  EXPECT_EQ(RangesSeen("first"), "bytes=0-\n");
}

TEST(Stream, ResumesAcrossAttemptsFromTheBytesHeld) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  const std::string url = FaultUrl("/file/10000?cut=3000&id=resume");
  // Each attempt is cut after 3000 bytes, so held runs 0, 3000 and 6000, and a fourth attempt from
  // 9000 completes the 10000 bytes.
  for (std::uint32_t held = 0; held < 9000; held += 3000) {
    const Attempt a = RunAttempt(path, url);
    EXPECT_FALSE(a.succeeded);
    EXPECT_EQ(a.heldAtStart, held);
    EXPECT_EQ(a.heldAtEnd, held + 3000);
    // After a failed attempt the partial file holds every byte received.
    EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, held + 3000));
    // The final name appears only after a complete download; until then every byte stays in the
    // .tmp file.
    EXPECT_FALSE(FileExists(path));
  }
  const Attempt last = RunAttempt(path, url);
  EXPECT_TRUE(last.succeeded);
  EXPECT_EQ(last.heldAtStart, 9000u);
  EXPECT_EQ(ReadWholeFile(path), Pattern(0, 10000));
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_EQ(RangesSeen("resume"), "bytes=0-\nbytes=3000-\nbytes=6000-\nbytes=9000-\n");
}

TEST(Stream, AttemptThatReceivedNothingLeavesAnEmptyPartialFile) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  // With cut=0 no body byte arrives, yet the partial file is still created, empty, and the next
  // attempt again asks from 0.
  EXPECT_FALSE(RunAttempt(path, FaultUrl("/file/5000?cut=0&id=nothing")).succeeded);
  ASSERT_TRUE(FileExists(path + ".tmp"));
  EXPECT_EQ(ReadWholeFile(path + ".tmp"), "");
  EXPECT_TRUE(RunAttempt(path, FaultUrl("/file/5000?id=nothing")).succeeded);
  EXPECT_EQ(ReadWholeFile(path), Pattern(0, 5000));
  EXPECT_EQ(RangesSeen("nothing"), "bytes=0-\nbytes=0-\n");
}

TEST(Stream, ServerIgnoringRangeMakesTheFileStartOver) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  // Seeds 1000 held bytes, so the first request asks for bytes=1000-. The server sends the body
  // from byte 0 anyway, and the stream drops the held bytes instead of appending after them. The
  // second attempt then resumes from the 2500 it kept.
  WriteWholeFile(path + ".tmp", Pattern(0, 1000));

  // Cut short: the partial file now holds the new bytes only.
  const Attempt cut = RunAttempt(path, FaultUrl("/file/8000?norange=1&cut=2500&id=norange"));
  EXPECT_FALSE(cut.succeeded);
  EXPECT_EQ(cut.heldAtStart, 1000u);
  EXPECT_EQ(cut.heldAtEnd, 2500u);
  EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, 2500));

  const Attempt whole = RunAttempt(path, FaultUrl("/file/8000?norange=1&id=norange"));
  EXPECT_TRUE(whole.succeeded);
  EXPECT_EQ(whole.heldAtEnd, 8000u);
  EXPECT_EQ(ReadWholeFile(path), Pattern(0, 8000));
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_EQ(RangesSeen("norange"), "bytes=1000-\nbytes=2500-\n");
}

TEST(Stream, RefusedResumeDropsThePartialFile) {
  // A partial file as long as the file, and one longer: 416 both times.
  for (const std::uint32_t held : {5000u, 6000u}) {
    const std::string dir = http_test::FreshWorkDir();
    const std::string path = dir + "t.bin";
    const std::string id = "refused" + std::to_string(held);
    // A partial file as long as or longer than the 5000-byte file gets a 416. The stream then
    // empties the partial file, so the next attempt asks from byte 0.
    WriteWholeFile(path + ".tmp", std::string(held, 'p'));
    const Attempt refused = RunAttempt(path, FaultUrl("/file/5000?id=" + id));
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.heldAtEnd, 0u);
    EXPECT_EQ(ReadWholeFile(path + ".tmp"), "");
    const Attempt next = RunAttempt(path, FaultUrl("/file/5000?id=" + id));
    EXPECT_TRUE(next.succeeded);
    EXPECT_EQ(ReadWholeFile(path), Pattern(0, 5000));
    EXPECT_EQ(RangesSeen(id), "bytes=" + std::to_string(held) + "-\nbytes=0-\n");
  }
}

TEST(Stream, CancellationDuringTheBodyKeepsWhatArrived) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  {
    // The trickle option keeps the 3000000-byte body from arriving all at once, so the
    // cancellation lands mid-body.
    HttpGetFileStream stream(path, FaultUrl("/file/3000000?trickle=4096"), false);
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(WaitForBytes(&stream, 1));
    // Clearing file.active is the cancellation signal; the running transfer notices it and ends.
    stream.file.active = false;
    ASSERT_TRUE(WaitIdle(&stream, 20000));
    EXPECT_FALSE(stream.succeeded);
    EXPECT_LT(stream.file.dataSize, 3000000u);
  }
  // The partial file is read only after the block has ended, because the stream's destruction is
  // what stores the bytes.
  const std::string partial = ReadWholeFile(path + ".tmp");
  EXPECT_FALSE(partial.empty());
  // Whatever length arrived, it must be an exact prefix of the pattern.
  EXPECT_EQ(partial, Pattern(0, static_cast<std::uint32_t>(partial.size())));
  EXPECT_FALSE(FileExists(path));
}

struct StallCase {
  const char* query;
  std::uint32_t bytesBeforeStall;
};

TEST(Stream, CancellationDuringAStallStopsPromptly) {
  // The stall comes at the header, at the start of the body, or after 1000 body bytes, matching
  // bytesBeforeStall, which is what should be on disk afterwards.
  const StallCase cases[] = {{"stall=head", 0}, {"stall=body", 0}, {"stall=body&cut=1000", 1000}};
  for (const StallCase& c : cases) {
    const std::string dir = http_test::FreshWorkDir();
    const std::string path = dir + "t.bin";
    {
      HttpGetFileStream stream(path, FaultUrl(std::string("/file/5000?") + c.query), false);
      ASSERT_TRUE(stream.Start());
      // Waiting for 0 bytes returns at once; for 1000 it makes sure those bytes arrived before the
      // stall began.
      ASSERT_TRUE(WaitForBytes(&stream, c.bytesBeforeStall)) << c.query;
      platform::SleepMs(300);  // well inside the stall
      EXPECT_FALSE(stream.IsIdle()) << c.query;
      stream.file.active = false;
      // libcurl asks about once a second while nothing arrives.
      EXPECT_TRUE(WaitIdle(&stream, 10000)) << c.query;
      EXPECT_FALSE(stream.succeeded) << c.query;
    }
    EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, c.bytesBeforeStall)) << c.query;
  }
}

TEST(Stream, StalledConnectionFailsTheAttemptAndTheNextResumes) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  // A low-speed time of 2 s makes the stalled connection fail the attempt on its own, with no
  // cancellation, keeping the 1000 bytes received.
  const Attempt stalled = RunAttempt(path, FaultUrl("/file/5000?stall=body&cut=1000&id=stall"), false, 2);
  EXPECT_FALSE(stalled.succeeded);
  EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, 1000));
  const Attempt next = RunAttempt(path, FaultUrl("/file/5000?id=stall"));
  EXPECT_TRUE(next.succeeded);
  EXPECT_EQ(ReadWholeFile(path), Pattern(0, 5000));
  EXPECT_EQ(RangesSeen("stall"), "bytes=0-\nbytes=1000-\n");
}

TEST(Stream, StoresUnderTheServersNameOnlyWhenAsked) {
  const std::string dir = http_test::FreshWorkDir();
  // When asked, the bytes go to the Content-Disposition name in the target's directory, and
  // neither t.bin nor its partial file remains.
  EXPECT_TRUE(RunAttempt(dir + "t.bin", FaultUrl("/file/3000?cd=a.bin"), true).succeeded);
  EXPECT_EQ(ReadWholeFile(dir + "a.bin"), Pattern(0, 3000));
  EXPECT_FALSE(FileExists(dir + "t.bin"));
  EXPECT_FALSE(FileExists(dir + "t.bin.tmp"));

  // Without a disposition name, the last URL segment, 3001, names the file and the query is
  // ignored.
  EXPECT_TRUE(RunAttempt(dir + "u.bin", FaultUrl("/file/3001?x=1"), true).succeeded);
  EXPECT_EQ(ReadWholeFile(dir + "3001"), Pattern(0, 3001));

  // The ../ part of the server's name is dropped, so the file lands in the work directory itself.
  EXPECT_TRUE(RunAttempt(dir + "v.bin", FaultUrl("/file/3002?cd=../w.bin"), true).succeeded);
  EXPECT_EQ(ReadWholeFile(dir + "w.bin"), Pattern(0, 3002));

  // Not asking keeps the target name even when the server sends one, and the earlier a.bin is left
  // untouched.
  EXPECT_TRUE(RunAttempt(dir + "x.bin", FaultUrl("/file/3003?cd=a.bin"), false).succeeded);
  EXPECT_EQ(ReadWholeFile(dir + "x.bin"), Pattern(0, 3003));
  EXPECT_EQ(ReadWholeFile(dir + "a.bin"), Pattern(0, 3000));
}

TEST(Stream, MissingFileFailsAndKeepsThePartialFile) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  WriteWholeFile(path + ".tmp", Pattern(0, 100));
  // A failed request leaves the 100 held bytes in place for a later resume and creates no final
  // file.
  EXPECT_FALSE(RunAttempt(path, FaultUrl("/missing")).succeeded);
  EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, 100));
  EXPECT_FALSE(FileExists(path));
}

TEST(Stream, NeverRunStreamStoresNothing) {
  const std::string dir = http_test::FreshWorkDir();
  const std::string path = dir + "t.bin";
  WriteWholeFile(path + ".tmp", Pattern(0, 100));
  { HttpGetFileStream stream(path, FaultUrl("/file/100"), false); }
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(ReadWholeFile(path + ".tmp"), Pattern(0, 100));
}

}  // namespace
}  // namespace http
