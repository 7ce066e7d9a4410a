/*
 * Implements CheckFeed with a one-shot Checker. Run creates a temporary work directory and calls
 * CheckManifest, which fetches updates.json and, with a public key, its signature. CheckManifest
 * then loads the manifest with the starter's UpdateManifest inside a scratch installation
 * directory and hands each file to CheckFile. CheckFile fetches and measures the newest record,
 * the archive and every patch, and FollowChain replays patch chains from the release trees. Fetch
 * reads either over HTTP or from the local feed directory, mapping URLs under the manifest's base
 * link to paths below it. Each problem is printed and counted as it is found, and the exit code is
 * 0 only when there are none.
 */
#include "tools/feed/check.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "http/http_get_file.h"
#include "integrity/archive_entry.h"
#include "integrity/binary_patch.h"
#include "integrity/file_info.h"
#include "integrity/signature.h"
#include "update/manifest_paths.h"
#include "update/update_manifest.h"

namespace feed {
namespace fs = std::filesystem;

namespace {

class Checker {
 public:
  Checker(const std::string& feed, const std::string& releasesDir, const std::string& publicKey)
      : feed_(feed), releases_(releasesDir), publicKey_(publicKey) {
    remote_ = feed.rfind("http://", 0) == 0 || feed.rfind("https://", 0) == 0;
    if (remote_ && feed_.back() != '/') feed_ += '/';
  }

  int Run() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather than a
    // literal.
    char pattern[] = "/tmp/tovrel-feed-check-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return Problem("cannot create a temporary directory"), 1;
    work_ = pattern;
    CheckManifest();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing or changing the exit code.
    fs::remove_all(work_, ec);
    std::printf("%d files, %d problems%s\n", files_, problems_,
                unchecked_ != 0 ? (", " + std::to_string(unchecked_) + " patch chains not followed (no --releases)").c_str()
                                : "");
    return problems_ == 0 ? 0 : 1;
  }

 private:
  void Problem(const std::string& text) {
    std::printf("problem: %s\n", text.c_str());
    ++problems_;
  }

  // The bytes a URL answers with; a local feed maps link + path to its files.
  bool Fetch(const std::string& url, std::string* bytes) {
    if (remote_) {
      http::HttpGetFile get(url);
      const unsigned char* data = get.Get(nullptr, 0);
      // A successful answer with an empty body brings no memory block.
      if (data == nullptr && !get.active) return false;
      bytes->assign(data != nullptr ? reinterpret_cast<const char*>(data) : "", get.dataSize);
      return true;
    }
    // link_ is set by CheckManifest from the manifest's base URL before any record is fetched. A
    // URL outside that link cannot be mapped to the local directory.
    if (url.rfind(link_, 0) != 0) return false;
    std::ifstream in(fs::path(feed_) / url.substr(link_.size()), std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return true;
  }

  // Fetches a record's URL into a file of the work directory and checks its
  // size and digest; the path, or empty on a problem.
  std::string FetchRecord(const integrity::FileInfoRef& record, const std::string& what) {
    std::string bytes;
    if (!Fetch(record->name, &bytes)) {
      Problem(what + ": " + record->name + " does not answer");
      return "";
    }
    // Each fetch gets a fresh numbered file, so the paths kept in CheckFile's verified map are
    // never overwritten by a later fetch.
    const std::string path = (work_ / ("fetched-" + std::to_string(++fetched_))).string();
    std::ofstream(path, std::ios::binary) << bytes;
    const integrity::FileInfoRef measured = integrity::MeasureFile(path, nullptr, integrity::Digests::kMd5AndSha256);
    // In a signed feed the SHA-256 must match. A failed measurement or a record without "sha256"
    // is reported here, and the message names which case it was.
    if (!publicKey_.empty() && (!measured || record->sha256 != measured->sha256)) {
      Problem(what + ": " + record->name +
              (record->sha256.empty() ? " has no \"sha256\" in a signed feed" : " differs from its SHA-256"));
      return "";
    }
    // Checked after the SHA-256 test, so an unsigned feed is judged on size and MD5 alone.
    if (!integrity::SameFileInfo(measured, record)) {
      Problem(what + ": " + record->name + " differs from its record (size " + std::to_string(bytes.size()) +
              ", expected " + std::to_string(record->size) + " and md5 " + record->md5 + ")");
      return "";
    }
    return path;
  }

  // Size and MD5, and in a signed feed SHA-256 too.
  bool SameContent(const integrity::FileInfoRef& measured, const integrity::FileInfoRef& record) const {
    return integrity::SameFileInfo(measured, record) && (publicKey_.empty() || measured->sha256 == record->sha256);
  }

  bool ReadLocal(const std::string& name, std::string* bytes) {
    std::ifstream in(fs::path(feed_) / name, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    *bytes = body.str();
    // Reports whether the file opened. An empty file reads as success with empty bytes, which
    // CheckManifest then reports as a missing manifest.
    return static_cast<bool>(in);
  }

  void CheckManifest() {
    std::string text;
    // For a local feed the manifest is given the bare name as its URL, while a remote feed gives
    // the full URL under the slashed feed.
    const std::string manifestUrl = remote_ ? feed_ + "updates.json" : "updates.json";
    bool fetched;
    if (remote_)
      fetched = Fetch(manifestUrl, &text);
    else
      fetched = ReadLocal("updates.json", &text);
    if (!fetched || text.empty()) return Problem("no updates.json at " + feed_);
    if (!publicKey_.empty()) {
      std::string signature;
      const bool signatureFetched =
          remote_ ? Fetch(manifestUrl + ".sig", &signature) : ReadLocal("updates.json.sig", &signature);
      if (!signatureFetched)
        return Problem("no updates.json.sig: a starter with the key treats the manifest as not fetched");
      if (!integrity::VerifySignature(text, signature, publicKey_))
        return Problem("updates.json.sig is not the manifest's signature by that key: a starter with the key treats "
                       "the manifest as not fetched");
    }

    // The starter's own reader, in an empty directory standing for a new
    // installation (it makes its "updates" there).
    const fs::path previous = fs::current_path();
    const fs::path installation = work_ / "installation";
    fs::create_directories(installation);
    // The process working directory is switched for the load and restored right after it, before
    // any early return.
    fs::current_path(installation);
    update::UpdateManifest manifest(update::kWorkDirName, manifestUrl, nullptr);
    const bool loaded = manifest.ParseManifest(text);
    fs::current_path(previous);
    if (!loaded) return Problem("updates.json does not load: the starter treats it as not fetched");
    // From here on, Fetch maps record URLs of a local feed through this base URL.
    link_ = manifest.baseUrl();

    if (!manifest.FileByName(update::kSelfFileName))
      Problem(std::string("the manifest has no \"") + update::kSelfFileName + "\": the starter will not use it");
    // Null entries are skipped; every other file is counted in files_ by CheckFile.
    for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
      const update::VerFileRef file = manifest.FileAt(i);
      if (file) CheckFile(*file);
    }
    for (const std::string& name : manifest.runList()) {
      if (!manifest.FileByName(name)) Problem("\"run\" names " + name + ", which is not a file of the manifest");
    }
  }

  void CheckFile(update::VerFile& file) {
    ++files_;
    const update::VersionRef target = file.Target();
    const integrity::FileInfoRef newest = target ? target->Slot(update::kFileSlot) : nullptr;
    if (!newest) return Problem(file.name() + ": no \"file\" record");
    // The path is not needed here; a failed fetch has already been reported.
    FetchRecord(newest, file.name());

    const integrity::FileInfoRef archive = target->Slot(update::kArchiveSlot);
    if (archive) {
      const std::string path = FetchRecord(archive, file.name() + " archive");
      const std::string out = (work_ / "entry").string();
      if (!path.empty()) {
        // The extraction is given the newest record's size, so an entry of any other size fails
        // and is reported like a missing one.
        if (integrity::ExtractArchiveEntry(path, file.name(), out, newest->size) != integrity::ExtractResult::kExtracted)
          Problem(file.name() + ": the archive " + archive->name + " has no readable entry of that name");
        else if (!SameContent(integrity::MeasureFile(out, nullptr, integrity::Digests::kMd5AndSha256), newest))
          Problem(file.name() + ": the archive's entry differs from the file's record");
      }
    }

    // Each patch is fetched and verified once; the chains apply those very
    // bytes, never a second answer of the URL that nobody checked.
    std::map<std::string, std::string> verified;  // version: the patch's file in the work directory
    for (auto& [key, version] : file.versions()) {
      // The target version's own record is skipped, because a file has no patch from its newest
      // version to itself.
      if (!version || key == file.targetVersion()) continue;
      const integrity::FileInfoRef patch = version->Slot(update::kPatchSlot);
      if (!patch) continue;
      const std::string path = FetchRecord(patch, file.name() + " patch from " + key);
      if (!path.empty()) verified.emplace(key, path);
    }
    // Each version whose patch passed its record starts a chain of its own.
    for (const auto& [key, path] : verified) FollowChain(file, key, verified);
  }

  // Applies the verified patches from version `from` on, as the starter's
  // patch route does, and checks that they end at the newest file.
  void FollowChain(update::VerFile& file, const std::string& from, const std::map<std::string, std::string>& verified) {
    // Non-null for every key in verified, since those keys come from non-null versions.
    const integrity::FileInfoRef start = file.VersionOf(from)->Slot(update::kFileSlot);
    const fs::path source = fs::path(releases_) / from / file.name();
    // The chain is counted as not followed when there is no releases directory or when the release
    // tree's file does not match the manifest's record for that version.
    if (releases_.empty() || !integrity::SameFileInfo(integrity::MeasureFile(source.string()), start)) {
      ++unchecked_;
      return;
    }
    const std::string working = (work_ / "working").string();
    fs::copy_file(source, working, fs::copy_options::overwrite_existing);
    std::string at = from;
    // The pass count is bounded by the number of versions, so patches that lead round in a cycle
    // end in the report below.
    for (std::size_t pass = 0; pass < file.versions().size(); ++pass) {
      const auto patch = verified.find(at);
      // A break here falls through to the "do not reach" report.
      if (patch == verified.end()) break;  // none, or one that failed its record (reported)
      if (!integrity::ApplyPatch(working, patch->second)) {
        return Problem(file.name() + ": the patch of " + at + " does not apply to its file");
      }
      const integrity::FileInfoRef result = integrity::MeasureFile(working);
      if (integrity::SameFileInfo(result, file.Target()->Slot(update::kFileSlot))) return;
      std::string next;
      for (auto& [key, version] : file.versions()) {
        // The next version is the first one, in map order, whose file record matches the patched
        // content. For example, a patch from 1.0.0 whose result matches 1.1.0's record continues
        // with 1.1.0's patch.
        if (version && integrity::SameFileInfo(version->Slot(update::kFileSlot), result)) {
          next = key;
          break;
        }
      }
      if (next.empty()) return Problem(file.name() + ": the patch of " + at + " leads to a content the manifest does not list");
      at = next;
    }
    Problem(file.name() + ": the patches from " + from + " do not reach the newest file");
  }

  std::string feed_;
  // Empty when no --releases was given; every chain is then counted in unchecked_.
  std::string releases_;
  std::string publicKey_;
  bool remote_;
  fs::path work_;
  // The manifest's base URL, empty until the manifest has loaded.
  std::string link_;
  int problems_ = 0;
  int files_ = 0;
  int unchecked_ = 0;
  // Numbers the fetched-N files in the work directory.
  int fetched_ = 0;
};

}  // namespace

int CheckFeed(const std::string& feed, const std::string& releasesDir, const std::string& publicKey) {
  return Checker(feed, releasesDir, publicKey).Run();
}

}  // namespace feed
