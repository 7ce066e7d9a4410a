#include "update/update_manifest.h"

#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "http/download_with_retries.h"
#include "integrity/file_info.h"
#include "integrity/signature.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/launch_program.h"
#include "platform/parallel_items.h"
#include "platform/temp_thread.h"
#include "update/feed_floor.h"
#include "update/manifest_paths.h"
#include "update/manifest_reading.h"
#include "update/version_number.h"

namespace update {

namespace {
constexpr int kManifestAttempts = 20;
// A fetch's end is seen at once; a closed window within this.
constexpr std::uint32_t kFetchPollMs = 100;
constexpr std::uint32_t kSignatureMaxBytes = 4096;
constexpr std::uint32_t kVersionFileBytes = 16;

// Threads beside the one reading the list that recognise installed files:
// none for a short list, at most three, and none on a single processor.
unsigned RecognitionHelpers(std::size_t files) {
  constexpr std::size_t kFilesPerThread = 64;
  constexpr unsigned kMaxThreads = 4;
  const std::size_t threads =
      std::min<std::size_t>(std::min(platform::ProcessorCount(), kMaxThreads), files / kFilesPerThread);
  return threads > 1 ? static_cast<unsigned>(threads - 1) : 0;
}

// The name as Windows compares file names, either separator the same.
std::string FileKey(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return platform::FileNameCaseKey(path);
}

// The names of the list with the hashes of their keys: a large installation
// keeps a number per name rather than a copy of each key.
using KeyHashes = std::vector<std::pair<std::size_t, const std::string*>>;

void AddKeyHash(const std::string& name, KeyHashes* hashes) {
  hashes->emplace_back(std::hash<std::string>()(FileKey(name)), &name);
}

// No two names are one file to Windows: names whose hashes meet are compared
// in full.
bool NamesAreDistinctFiles(KeyHashes& hashes) {
  std::sort(hashes.begin(), hashes.end());
  for (std::size_t first = 0; first < hashes.size();) {
    std::size_t end = first + 1;
    while (end < hashes.size() && hashes[end].first == hashes[first].first) ++end;
    for (std::size_t i = first; i + 1 < end; ++i) {
      const std::string key = FileKey(*hashes[i].second);
      for (std::size_t k = i + 1; k < end; ++k) {
        if (key == FileKey(*hashes[k].second)) return false;
      }
    }
    first = end;
  }
  return true;
}

// Recognises the installed files of the list while it is read. Each file's
// recognition reads only its own entry and its own installed file, so
// helper threads recognise the files already read while the rest of the
// list is: an installation of many small files then waits on its disk
// rather than on one processor. A file whose recognition could not finish
// there (no memory) is recognised again by Finish, on the reading thread,
// as it always was.
class Recognition {
 public:
  explicit Recognition(std::size_t files)
      : listed_(new VerFile*[files]),
        unfinished_(files, 0),
        items_(
            [this](std::size_t i) {
              try {
                listed_[i]->IdentifyInstalled();
              } catch (...) {
                unfinished_[i] = 1;
              }
            },
            RecognitionHelpers(files)) {}

  // `file`'s versions are read: its installed file may be recognised.
  void Add(VerFile* file) {
    listed_[count_++] = file;
    items_.Ready(count_);
  }

  void Finish() {
    items_.Finish();
    for (std::size_t i = 0; i < count_; ++i) {
      if (unfinished_[i]) listed_[i]->IdentifyInstalled();
    }
  }

 private:
  std::unique_ptr<VerFile*[]> listed_;  // the list's files in order
  std::vector<char> unfinished_;
  std::size_t count_ = 0;
  platform::ParallelItems items_;  // last: its helpers stop before the rest goes
};

// "remove" or "run": paths inside the installation, added to `paths`; false
// at the first that is not.
bool ReadInstallPaths(const Json::Value& value, std::vector<std::string>* paths) {
  const Json::Value& texts = ReadArray(value);
  for (Json::ArrayIndex i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    const std::string path = ReadText(texts[i]);
    if (path.empty()) continue;
    if (!IsSafeInstallPath(path)) return false;
    paths->push_back(path);
  }
  return true;
}
}  // namespace

bool ReadInstalledVersion(std::string* version) {
  std::string bytes;
  if (!platform::ReadFilePrefix(kVersionFileName, kVersionFileBytes, &bytes)) return false;
  *version = bytes.substr(0, bytes.find('\0'));
  return true;
}

UpdateManifest::UpdateManifest(const std::string& localDir, const std::string& baseUrl, EngineOwner* owner)
    : localDir_(localDir), baseUrl_(baseUrl), owner_(owner) {}

UpdateManifest::~UpdateManifest() { ClearReplaced(); }

bool UpdateManifest::ClearReplaced() {
  // A refused manifest may list anything, or only part of what it meant to:
  // it cannot tell that "~.tmp" is not the only copy of a file.
  if (!accepted_) return !platform::CanOpenForReading(kReplacedFileName);
  const integrity::FileInfoRef replaced = integrity::MeasureFile(kReplacedFileName);
  if (!replaced) return !platform::CanOpenForReading(kReplacedFileName);
  std::string home = replacedFrom_;
  for (auto it = files_.begin(); home.empty() && it != files_.end(); ++it) {
    if (it->second && !platform::CanOpenForReading(it->first) && it->second->IsVersionOf(replaced)) home = it->first;
  }
  if (home.empty()) {
    // Nothing it could belong to is missing.
    platform::RemoveFileEvenIfReadOnly(kReplacedFileName);
    return !platform::CanOpenForReading(kReplacedFileName);
  }
  // Its file is in place again (or its replacement is): the copy may go.
  if (platform::CanOpenForReading(home) || platform::MoveFileNoReplace(kReplacedFileName, home)) {
    replacedFrom_.clear();
    platform::RemoveFileEvenIfReadOnly(kReplacedFileName);
    return true;
  }
  return false;
}

void UpdateManifest::ReportProgress(std::int32_t totalIncrement, std::uint32_t doneIncrement) {
  if (owner_ != nullptr)
    owner_->ReportProgress(totalIncrement, doneIncrement);
  else
    platform::SleepMs(100);  // the pace of the download polls, with or without a window
}

std::string UpdateManifest::Fetch(const std::string& url, std::uint32_t maxBytes) {
  // The loop waits on the fetch between polls: its end is seen at once, a
  // closed window ends a stalled or trickling fetch within a poll, and a
  // stalled one costs no processor time. Nothing is reported.
  class Watch : public http::DownloadObserver {
   public:
    explicit Watch(const UpdateManifest& manifest) : manifest_(manifest) {}
    bool StopRequested() override { return manifest_.StopRequested(); }
    void Held(int, std::uint32_t, bool) override {}
    std::uint32_t PollWaitMs() const override { return kFetchPollMs; }
    void AttemptEnded(int, bool, const std::string&) override {}
    void Pause(std::uint32_t milliseconds) override { PauseEngine(manifest_.owner(), milliseconds); }

   private:
    const UpdateManifest& manifest_;
  } watch(*this);
  std::string body;
  return http::DownloadToMemory(&body, url, kManifestAttempts, maxBytes, watch) == http::DownloadResult::kStored
             ? body
             : std::string();
}

bool UpdateManifest::LoadManifest(const std::string& fileName) {
  const std::string body = Fetch(baseUrl_ + fileName, kManifestMaxBytes);
  if (body.empty() || StopRequested()) return false;
  if (SignatureRequired()) {
    // Nothing is read from a manifest the key does not vouch for.
    const std::string signature = Fetch(baseUrl_ + fileName + ".sig", kSignatureMaxBytes);
    if (StopRequested() || !integrity::VerifySignature(body, signature, publicKey_)) return false;
  }
  return ParseManifest(body);
}

bool UpdateManifest::ParseManifest(const std::string& text) {
  // The header first, then one entry at a time where the layout allows, so
  // that recognition starts with the first entry and no more than one
  // entry's values are held at once. An entry the reader refuses makes the
  // whole document unreadable: nothing read from it is kept.
  const std::unique_ptr<ManifestReader> document = OpenManifest(text);
  std::unique_ptr<Recognition> recognition;
  KeyHashes keyHashes;
  const std::string firstBaseUrl = baseUrl_;
  auto forget = [&] {
    recognition.reset();
    files_.clear();
    order_.clear();
    version_.clear();
    baseUrl_ = firstBaseUrl;
    return false;
  };
  // Refuses the document, as it is or, when an entry not yet read is
  // unreadable, as a document nothing could be read from.
  auto refuse = [&] { return document->RestUnreadable() ? forget() : false; };
  try {
    const Json::Value* const header = document->Header();
    if (header == nullptr || !header->isObject() || header->empty()) return false;
    const Json::Value& root = *header;
    version_ = ReadText(root["version"]);
    if (version_.empty() || !IsSafeVersionKey(version_)) return refuse();
    baseUrl_ = ReadText(root["link"]);
    if (baseUrl_.empty()) return refuse();

    const std::size_t count = document->EntryCount();
    recognition = std::make_unique<Recognition>(count);
    keyHashes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Json::Value* const entry = document->NextEntry();
      if (entry == nullptr) return forget();
      const Json::Value& element = ReadObject(*entry);
      if (element.empty()) continue;
      const Json::Value& file = ReadObject(element["file"]);
      if (file.empty()) continue;
      const std::string name = ReadText(Member(file, "name"));
      if (name.empty()) continue;
      // Nothing the manifest names may lie outside the installation.
      if (!IsSafeInstallPath(name) || IsReservedInstallPath(name, localDir_)) return refuse();
      // The first entry of a name wins; later ones are dropped.
      auto [place, isNew] = files_.try_emplace(name);
      if (isNew) {
        place->second = std::make_shared<VerFile>(name, this);
        AddKeyHash(place->first, &keyHashes);
        if (place->second->ParseVersions(element)) recognition->Add(place->second.get());
      }
    }
    if (!ReadInstallPaths(root["remove"], &removeList_) || !ReadInstallPaths(root["run"], &runList_)) return false;
    time_ = ReadText(root["time"]);
    prev_ = ReadText(root["prev"]);
    // Only a starter with a key reads "expires" and "signed": others keep
    // their rules.
    if (SignatureRequired()) {
      signedAt_ = ReadText(root["signed"]);
      if (!SignedRulesHold(ReadText(root["expires"]))) return false;
    }
  } catch (const InvalidDocument&) {
    return refuse();
  } catch (const Json::Exception&) {
    return refuse();
  }
  // Two names Windows takes for one file would be moved in over each other
  // on every run.
  if (!NamesAreDistinctFiles(keyHashes)) return false;
  // Named when the first is asked for: a current installation needs none.
  workingCopiesPending_ = true;
  recognition->Finish();
  const platform::CreateDirResult made = platform::CreateDir(localDir_);
  if (made == platform::CreateDirResult::kFailed) return false;
  workDirWasMade_ = made == platform::CreateDirResult::kCreated;
  accepted_ = !files_.empty();
  return accepted_;
}

// Files share the working directory: each gets its base name, and a file
// whose base name another file already has (in another folder) gets a
// numbered one, so that no prepared file overwrites another.
void UpdateManifest::AssignWorkingCopies() {
  if (!workingCopiesPending_) return;
  workingCopiesPending_ = false;
  std::unordered_set<std::string> taken;
  taken.reserve(files_.size());
  // The number each base name tried last: names are only ever taken, so the
  // smallest free number of a base name never goes down, and a thousand
  // files of one name cost a thousand look-ups, not half a million.
  std::unordered_map<std::string, int> nextNumber;
  // Told apart as Windows tells file names apart: every letter folded, not
  // only ASCII ones ("Ж.dat" and "ж.dat" are one file).
  auto key = [](const std::string& name) { return platform::FileNameCaseKey(name); };
  for (auto& [name, file] : files_) {
    if (!file) continue;
    const std::string base = BaseName(name);
    // Most base names are free: one key, made once, taken at once.
    const std::string baseKey = key(base);
    if (taken.insert(baseKey).second) {
      file->SetWorkingCopyName(base);
      continue;
    }
    int& n = nextNumber[baseKey];
    std::string copy;
    do {
      copy = base + "." + std::to_string(++n);
    } while (!taken.insert(key(copy)).second);
    file->SetWorkingCopyName(copy);
  }
}

bool UpdateManifest::SignedRulesHold(const std::string& expires) {
  // Every record carries the SHA-256 the prepared files are checked against.
  for (const auto& [name, file] : files_) {
    if (!file) continue;
    for (const auto& [key, version] : file->versions()) {
      for (const int slot : {kFileSlot, kArchiveSlot, kPatchSlot}) {
        const integrity::FileInfoRef record = version ? version->Slot(slot) : nullptr;
        if (record && record->sha256.size() != 64) return false;
      }
    }
  }
  // No going back to an older, validly signed release: not below the
  // installed version, nor below the newest manifest taken before, which a
  // run that failed after deleting "version" leaves in place.
  std::string installed;
  if (ReadInstalledVersion(&installed) && !installed.empty() &&
      VersionNumber::Parse(version_).OlderThan(VersionNumber::Parse(installed)))
    return false;
  if (!signedAt_.empty() && !IsSigningTime(signedAt_)) return false;
  FeedFloor floor;
  if (ReadFeedFloor(&floor) && floor.Above(version_, signedAt_)) return false;
  // A frozen feed ends at its expiry: "YYYYMMDD-hhmmss" in UTC, which sorts
  // as it runs.
  if (!expires.empty()) {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);  // only the worker thread asks
    char text[32];
    if (!IsSigningTime(expires) || utc == nullptr || std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", utc) != 15 ||
        expires < std::string(text))
      return false;
  }
  return true;
}

VerFileRef UpdateManifest::FileAt(std::int32_t index) {
  if (index < 0 || index >= FileCount()) return nullptr;
  // Entries are only ever added, and a map's values stay where they are.
  if (order_.size() != files_.size()) {
    order_.clear();
    order_.reserve(files_.size());
    for (auto& entry : files_) order_.push_back(&entry.second);
    entryVisits_ += files_.size();
  }
  ++entryVisits_;
  return *order_[static_cast<std::size_t>(index)];
}

std::uint32_t UpdateManifest::TotalDownloadSize() {
  std::uint32_t total = 0;
  std::set<std::string> archives;
  for (auto& [name, file] : files_) {
    if (!file || !file->NeedsUpdate()) continue;
    const std::uint32_t estimate = file->DownloadEstimate();
    const VersionRef target = file->Target();
    const integrity::FileInfoRef archive = target ? target->Slot(kArchiveSlot) : nullptr;
    if (estimate != 0 && archive && estimate == archive->size) {
      // Files packed in one archive count it once.
      if (!archives.insert(archive->name).second) continue;
    }
    total += estimate;
  }
  return total;
}

bool UpdateManifest::LocalVersionIs(const std::string& text) {
  std::string installed;
  return ReadInstalledVersion(&installed) && installed == text;
}

bool UpdateManifest::AnyUpdateNeeded() {
  for (std::int32_t i = 0; i < FileCount(); ++i) {
    const VerFileRef file = FileAt(i);
    if (file && file->NeedsUpdate()) return true;
  }
  return !LocalVersionIs(version_);
}

bool UpdateManifest::HoldBack() {
  if (time_.size() != 15 || prev_.empty()) return false;
  auto number = [this](std::size_t at, std::size_t length) { return std::atoi(time_.substr(at, length).c_str()); };
  std::tm local{};
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(4, 2) - 1;
  local.tm_mday = number(6, 2);
  local.tm_hour = number(9, 2);
  local.tm_min = number(11, 2);
  local.tm_sec = number(13, 2);
  local.tm_isdst = 0;
  const std::time_t release = std::mktime(&local);
  const std::time_t now = std::time(nullptr);
  if (release == static_cast<std::time_t>(-1) || now == static_cast<std::time_t>(-1)) return false;
  if (!(now < release)) return false;
  if (std::difftime(release, now) > 86400.0) return false;
  if (!AnyUpdateNeeded()) return true;
  for (std::int32_t i = 0; i < FileCount(); ++i) {
    const VerFileRef file = FileAt(i);
    if (!file) continue;
    const VersionRef previous = file->VersionOf(prev_);
    if (previous && file->installed()->name() != prev_) return false;
  }
  return LocalVersionIs(prev_);
}

bool UpdateManifest::ClearLeftovers() {
  // An old file left in "~.tmp" by a run that could not move it back goes
  // home before anything else.
  ClearReplaced();
  // A working directory this run made holds no leftovers.
  if (workDirWasMade_) return true;
  const std::int32_t count = FileCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const VerFileRef file = FileAt(i);
    if (file) platform::RemoveFile(file->WorkingCopyPath());
  }
  return true;
}

bool UpdateManifest::RemoveWorkDir() { return platform::RemoveTree(localDir_); }

void UpdateManifest::RemoveListed() {
  for (const std::string& path : removeList_) platform::RemoveFile(path);
}

void UpdateManifest::RunListed() {
  for (const std::string& name : runList_) {
    if (FileByName(name)) platform::LaunchProgram(name, "");
  }
}

}  // namespace update
