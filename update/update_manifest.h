#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/engine_owner.h"
#include "update/manifest_paths.h"
#include "update/ver_file.h"

namespace update {

// A manifest that breaks the reading rules; caught inside LoadManifest.
class InvalidDocument : public std::runtime_error {
 public:
  explicit InvalidDocument(const std::string& what) : std::runtime_error(what) {}
};

// The update manifest of one run: the newest version, where its files lie,
// and every file of the installation with its versions.
class UpdateManifest {
 public:
  // `owner` (may be null) is asked whether to stop and told the progress.
  UpdateManifest(const std::string& localDir, const std::string& baseUrl, EngineOwner* owner);
  // Deletes "~.tmp" left by a commit of the running starter.
  virtual ~UpdateManifest();

  // Fetches baseUrl + fileName (up to 20 attempts) and builds the model.
  // True when a usable manifest with at least one file is loaded and the
  // local directory exists.
  [[nodiscard]] bool LoadManifest(const std::string& fileName);

  // Builds the model from a manifest text already fetched (LoadManifest's
  // second half); exposed for tests.
  [[nodiscard]] bool ParseManifest(const std::string& text);

  // From now on only a manifest signed with this Ed25519 key (64 hexadecimal
  // digits) is used: LoadManifest also fetches fileName + ".sig" and checks
  // it; every file record must carry "sha256", which each prepared file must
  // match; a version older than the installed one, a manifest older than
  // the newest one accepted before (FeedFloor), or one whose "expires" (UTC,
  // YYYYMMDD-hhmmss) has passed, is refused. Empty: none of this, as for
  // every unsigned feed.
  void RequireSignature(const std::string& publicKey) { publicKey_ = publicKey; }
  bool SignatureRequired() const { return !publicKey_.empty(); }

  VerFileRef& FileByName(const std::string& name) { return files_[name]; }
  // The file at `index` in name order, in constant time.
  VerFileRef FileAt(std::int32_t index);
  std::int32_t FileCount() const { return static_cast<std::int32_t>(files_.size()); }
  // Entries of the file list visited so far by FileAt and its index, so a
  // test can tell a run that steps through the list once per pass from one
  // that walks it again for each file.
  std::uint64_t EntryVisits() const { return entryVisits_; }
  std::uint32_t TotalDownloadSize();

  // The local "version" file reads exactly `text`.
  bool LocalVersionIs(const std::string& text);
  bool AnyUpdateNeeded();
  // Keeps an installation at "prev" on it while "time" lies less than a day
  // ahead.
  bool HoldBack();

  bool ClearLeftovers();
  // "~.tmp" holds an old file while its replacement goes in, and may go only
  // once that file or its replacement is in place: a "~.tmp" that is the old
  // content of a listed file now missing (recognised by a version's size and
  // MD5, or the file this run could not move back) is moved back instead.
  // Without a manifest accepted whole nothing tells, and it stays. False
  // when it stays.
  bool ClearReplaced();
  // Commit could not move `path`'s old content back from "~.tmp".
  void KeepReplacedFor(const std::string& path) { replacedFrom_ = path; }
  bool RemoveWorkDir();
  void RemoveListed();
  void RunListed();

  bool StopRequested() const { return owner_ != nullptr && owner_->StopRequested(); }
  // Passes progress to the owner, whose report pauses 100 ms; without an
  // owner the pause is kept.
  void ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement);

  const std::string& localDir() const { return localDir_; }
  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& version() const { return version_; }
  const std::string& time() const { return time_; }
  const std::string& prev() const { return prev_; }
  // When a signed manifest was signed ("signed", UTC); read with a key only.
  const std::string& signedAt() const { return signedAt_; }
  EngineOwner* owner() const { return owner_; }
  const std::vector<std::string>& removeList() const { return removeList_; }
  const std::vector<std::string>& runList() const { return runList_; }

  // Gives each file of the list read its working copy's name, the first
  // time any is asked for (VerFile::WorkingCopyPath).
  void AssignWorkingCopies();

 private:
  // The body of `url` (up to 20 attempts of at most `maxBytes`), or empty.
  std::string Fetch(const std::string& url, std::uint32_t maxBytes);
  // The rules a signed feed adds to the reading rules.
  bool SignedRulesHold(const std::string& expires);

  std::string localDir_;
  std::string baseUrl_;
  std::string version_;
  std::string time_;
  std::string prev_;
  std::string signedAt_;
  EngineOwner* owner_;
  std::map<std::string, VerFileRef> files_;
  // FileAt's index: the entries of files_ in order, rebuilt when an
  // inserting look-up has added one.
  std::vector<VerFileRef*> order_;
  std::uint64_t entryVisits_ = 0;
  std::vector<std::string> removeList_;
  std::vector<std::string> runList_;
  std::string replacedFrom_;  // where "~.tmp" belongs when Commit could not put it back
  bool workDirWasMade_ = false;  // ParseManifest made the working directory: it is empty
  // ParseManifest took the whole document: only then may its file list
  // decide what "~.tmp" is.
  bool accepted_ = false;
  bool workingCopiesPending_ = false;  // a list was read and its working copies are not named yet
  std::string publicKey_;  // of RequireSignature; empty: unsigned feeds
};

// The installed version: the local version file's first 16 bytes, up to a
// NUL. False when there is no such file.
bool ReadInstalledVersion(std::string* version);

// The largest manifest read (about 200,000 files as the publisher writes
// them): a server that sends more fails the fetch instead of filling memory.
constexpr std::uint32_t kManifestMaxBytes = 64u << 20;

}  // namespace update
