/*
 * Checks the record of the newest signed manifest: how a version and signing time compare with it,
 * how it is kept on disk and only ever raised, and how a manifest reader given a key refuses
 * documents below it. A reader given a key also refuses signing and expiry times not written as
 * digits, a dash and digits. The first two tests drive FeedFloor and its free functions directly;
 * the last two go through UpdateManifest::ParseManifest after RequireSignature.
 */
#include "update/feed_floor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/whole_file.h"
#include "tests/support/work_dir.h"
#include "update/update_manifest.h"

namespace update {
namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Above answers true when the given version and time fall below the record: an older version
// whatever its time, the same version only when signed earlier. As the rows show, "1.1" counts as
// the same number as "1.1.0", an empty signing time sorts before any time, and a record with no
// time refuses only older versions.
TEST(FeedFloorTest, AManifestBelowTheRecordIsOlderVersionOrSameVersionSignedEarlier) {
  struct Case {
    FeedFloor floor;
    const char* version;
    const char* signedAt;
    bool below;
  };
  const Case cases[] = {
      {{"1.1.0", "20260601-120000"}, "1.0.0", "20260701-000000", true},   // older, signed later
      {{"1.1.0", "20260601-120000"}, "1.1.0", "20260601-115959", true},   // the same, signed earlier
      {{"1.1.0", "20260601-120000"}, "1.1.0", "", true},                  // the same, signed before times
      {{"1.1.0", "20260601-120000"}, "1.1.0", "20260601-120000", false},  // the very one again
      {{"1.1.0", "20260601-120000"}, "1.1.0", "20260601-120001", false},  // signed again later
      {{"1.1.0", "20260601-120000"}, "1.2.0", "20250101-000000", false},  // newer, whatever its time
      {{"1.1.0", "20260601-120000"}, "1.1", "20260601-120000", false},    // the same number
      {{"1.1.0", ""}, "1.1.0", "", false},
      {{"1.1.0", ""}, "1.0.9", "20300101-000000", true},
  };
  for (const Case& c : cases) {
    // The rows carry no reason text, so the version and time name the failing row.
    SCOPED_TRACE(std::string(c.version) + " signed at " + c.signedAt);
    EXPECT_EQ(c.floor.Above(c.version, c.signedAt), c.below);
  }
}

TEST(FeedFloorTest, TheRecordIsOnlyEverRaised) {
  test_support::CurrentWorkDir dir("tovrel-floor-");
  FeedFloor read;
  // The test starts in a fresh directory, so there is no record to read yet.
  EXPECT_FALSE(ReadFeedFloor(&read));
  // The record is stored as the version, a newline and the signing time, with no line end after
  // it.
  ASSERT_TRUE(RaiseFeedFloor({"1.1.0", "20260601-120000"}));
  EXPECT_EQ(ReadWholeFile(kFloorFileName), "1.1.0\n20260601-120000");
  // An older version, and then the same version signed earlier, still make RaiseFeedFloor return
  // true but leave the file as it was.
  ASSERT_TRUE(RaiseFeedFloor({"1.0.0", "20270101-000000"}));
  ASSERT_TRUE(RaiseFeedFloor({"1.1.0", "20260101-000000"}));
  EXPECT_EQ(ReadWholeFile(kFloorFileName), "1.1.0\n20260601-120000");
  // The same version signed later does replace the record.
  ASSERT_TRUE(RaiseFeedFloor({"1.1.0", "20260601-130000"}));
  ASSERT_TRUE(ReadFeedFloor(&read));
  EXPECT_EQ(read.version, "1.1.0");
  EXPECT_EQ(read.signedAt, "20260601-130000");
}

// A starter with a key refuses a manifest below the record whether or not a
// version file is there; the signature itself is checked before parsing.
TEST(FeedFloorTest, ASignedManifestBelowTheRecordIsRefused) {
  test_support::CurrentWorkDir dir("tovrel-floor-manifest-");
  // Only its length matters here: every document names one file with a sha256 of 64 characters.
  const std::string sha(64, 'a');
  // An empty signedAt leaves the "signed" member out of the document altogether.
  auto manifest = [&sha](const std::string& version, const std::string& signedAt) {
    return R"({"version": ")" + version + R"(", "link": "http://h/", )" +
           (signedAt.empty() ? std::string() : R"("signed": ")" + signedAt + R"(", )") +
           R"("files": [{"file": {"name": "a.dll", "size": 3, "md5": "x", "sha256": ")" + sha + R"("}}]})";
  };
  struct Case {
    const char* what;
    std::string document;
    bool taken;
  };
  const Case cases[] = {
      {"no record yet", manifest("1.0.0", "20260101-000000"), true},
      {"an older version", manifest("1.0.0", "20270101-000000"), false},
      {"the same version signed earlier", manifest("1.1.0", "20260601-115959"), false},
      {"the same version signed again later", manifest("1.1.0", "20260601-120001"), true},
      {"a newer version", manifest("1.2.0", "20260101-000000"), true},
      {"a signing time of another form", manifest("1.2.0", "20260601T120000"), false},
  };
  // The whole table runs twice, without and then with a version file of 1.0.0, and expects the
  // same answers, so the refusals rest on the record and not on the installed version.
  for (const bool versionFile : {false, true}) {
    if (versionFile) WriteWholeFile(kVersionFileName, "1.0.0");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (versionFile ? ", version file 1.0.0" : ", no version file"));
      // Each case removes the record and sets its own, so nothing an earlier case or pass left on
      // disk decides the answer.
      std::remove(kFloorFileName);
      // Every case but the first is compared with a record of 1.1.0 signed 20260601-120000.
      if (std::string(c.what) != "no record yet") {
        ASSERT_TRUE(RaiseFeedFloor({"1.1.0", "20260601-120000"}));
      }
      UpdateManifest keyed("updates", "", nullptr);
      keyed.RequireSignature(std::string(64, '0'));
      EXPECT_EQ(keyed.ParseManifest(c.document), c.taken);
      // Without a key none of this is read.
      UpdateManifest unkeyed("updates", "", nullptr);
      EXPECT_TRUE(unkeyed.ParseManifest(c.document));
    }
  }
}

// The times of a signed manifest sort as they run only in one form: a
// "T" at the ninth place would sort after every "-" of that day.
TEST(FeedFloorTest, TimesOfASignedManifestInAnotherFormAreRefused) {
  test_support::CurrentWorkDir dir("tovrel-signed-times-");
  // The tail of every document: one well-formed entry and the closing brackets, so only the member
  // under test differs between rows.
  const std::string record = R"("files": [{"file": {"name": "a.dll", "size": 3, "md5": "x", "sha256": ")" +
                             std::string(64, 'a') + R"("}}]})";
  struct Case {
    const char* member;
    bool taken;
  } const cases[] = {
      {R"("expires": "20990101-120000", )", true},
      {R"("expires": "20990101T120000", )", false},
      {R"("expires": "2099010-1120000", )", false},
      {R"("expires": "20990101-12000x", )", false},
      {R"("signed": "20260101-000000", )", true},
      {R"("signed": "20260101 000000", )", false},
  };
  // A time is taken only as eight digits, a dash and six digits: a T or a space in place of the
  // dash, a moved dash, or a letter among the digits is refused, for expires and signed alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    UpdateManifest keyed("updates", "", nullptr);
    keyed.RequireSignature(std::string(64, '0'));
    EXPECT_EQ(keyed.ParseManifest(std::string(R"({"version": "1.0.0", "link": "http://h/", )") + c.member + record),
              c.taken);
  }
}

}  // namespace
}  // namespace update
