#include "tools/feed/publish.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "tools/feed/parallel.h"
#include "tools/feed/progress.h"
#include "tools/feed/releases.h"
#include "tools/feed/run_program.h"
#include "tools/feed/signing.h"
#include "update/update_manifest.h"

namespace feed {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "700 MB", "1.5 KB", "300 bytes".
std::string FormatSize(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  std::string number = std::to_string(static_cast<long long>(value * 10 + 0.5));
  if (number.size() < 2) number.insert(0, "0");
  number.insert(number.size() - 1, ".");
  if (number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

// The memory bsdiff takes for a patch between contents of these sizes.
std::uint64_t BsdiffMemory(std::uint64_t from, std::uint64_t to) { return 17 * std::max(from, to); }

// The memory 7zz -mx=9 -mmt=2 takes to pack a file of this size: its 64 MiB
// dictionary shrinks to the file, about 12 times that per encoder, two
// encoders for a file large enough to be split.
std::uint64_t PackMemory(std::uint64_t size) {
  return 2 * 12 * std::min<std::uint64_t>(size, 64u << 20) + (16u << 20);
}

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

Json::Value FileObject(const std::string& name, const integrity::FileInfoRef& info) {
  Json::Value object(Json::objectValue);
  object["name"] = name;
  object["size"] = Json::UInt(info->size);
  object["md5"] = info->md5;
  if (!info->sha256.empty()) object["sha256"] = info->sha256;  // measured for signed feeds only
  return object;
}

// One earlier content of a file, under the oldest version that has it, with
// the patch that leads to the next content.
struct Link {
  const Release* release;
  integrity::FileInfoRef content;
  integrity::FileInfoRef patch;  // none when the link is not worth it
};

struct FilePlan {
  std::string path;
  integrity::FileInfoRef newest;
  integrity::FileInfoRef archive;
  std::string archiveName;
  std::vector<Link> links;  // oldest first; the last leads to the newest content
  std::uint32_t tooLarge = 0;  // the content above --max-patch-size that stopped the chain, if any
};

// Every server file of one publishing run is named by its installation path,
// so files of one base name in different folders keep apart.
std::string PatchName(const std::string& path) { return path + ".patch"; }

// Byte count the starter expects for a user at `installed` (the key its
// file is recognised as, empty when unknown), by its own estimate rules.
std::uint32_t Estimate(const FilePlan& plan, const std::string& installed) {
  std::uint32_t patches = 0;
  bool downstream = false;
  for (const Link& link : plan.links) {
    downstream = downstream || link.release->version == installed;
    if (downstream && link.patch) patches += link.patch->size;
  }
  const std::uint32_t archive = plan.archive ? plan.archive->size : 0;
  if (patches == 0) return archive != 0 ? archive : plan.newest->size;
  if (archive == 0) return patches;
  return std::min(patches, archive);
}

bool Equal(const integrity::FileInfoRef& a, const integrity::FileInfoRef& b) { return integrity::SameFileInfo(a, b); }

// An absolute path with every link resolved that exists, without a trailing
// separator.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) resolved = fs::absolute(path, ec).lexically_normal();
  if (resolved.filename().empty()) resolved = resolved.parent_path();
  return resolved;
}

// `path` is `dir` or lies below it, both already resolved.
bool Within(const fs::path& path, const fs::path& dir) {
  return std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first == dir.end();
}

class Publisher {
 public:
  explicit Publisher(const PublishOptions& options) : options_(options) {}

  bool Run() {
    std::string error;
    if (!CheckOptions()) return false;
    if (!options_.signKey.empty()) {
      if (!LoadKeyFile(options_.signKey, &secretKey_, &error)) return Fail(error);
      WarnOfOpenKey();
    }
    const auto measuring = [this](std::size_t done, std::size_t total, const std::string& file) {
      if (done == 0) progress_.Phase(total);
      if (done != 0) progress_.Finished();
      progress_.Started("measuring " + file);
    };
    if (!LoadReleases(options_.releases, &releases_, &error, measuring, Digests())) return Fail(error);
    newest_ = &releases_.back();
    if (!CheckRunList()) return false;
    for (const auto& [path, file] : newest_->files) plans_.push_back(PlanFile(path));
    if (!CheckServerNames() || !PrepareOut()) return false;
    if (!WriteArchives() || !WriteWholeFiles() || !WritePatches()) return false;
    DropUselessArchives();
    if (!WriteManifest()) return false;
    PrintSummary();
    return true;
  }

 private:
  bool Fail(const std::string& message) {
    progress_.Stop();
    std::fprintf(stderr, "tovrel-feed: %s\n", message.c_str());
    return false;
  }

  bool CheckOptions() {
    if (options_.link.empty() || options_.link.back() != '/')
      return Fail("--link must be a URL ending in '/': the starter appends the version right after it");
    for (const std::string& path : options_.remove) {
      const std::string problem = PathProblem(path);
      if (!problem.empty()) return Fail("--remove '" + path + "': " + problem);
    }
    if (!options_.prev.empty()) {
      const std::string problem = VersionProblem(options_.prev);
      if (!problem.empty()) return Fail("--prev '" + options_.prev + "': " + problem);
    }
    if (!options_.sharedArchive.empty()) {
      const std::string problem = PathProblem(options_.sharedArchive);
      if (!problem.empty() || options_.sharedArchive.find('/') != std::string::npos)
        return Fail("--shared-archive '" + options_.sharedArchive + "': must be a plain file name");
    }
    return CheckKeyPlace();
  }

  // The secret key must survive the run and never reach a server: --force
  // empties --out, and what lies under --out or --releases gets served or
  // published. Both the key's file and the folder holding its name are
  // compared with links resolved, so no linked folder leads round this.
  bool CheckKeyPlace() {
    if (options_.signKey.empty()) return true;
    const fs::path key = Resolved(options_.signKey);
    const fs::path name = Resolved(fs::absolute(options_.signKey).parent_path()) / options_.signKey.filename();
    const struct {
      const char* option;
      const fs::path& dir;
      const char* why;
    } places[] = {{"--out", options_.out, "which publishing replaces and serves"},
                  {"--releases", options_.releases, "whose files are published"}};
    for (const auto& place : places) {
      const fs::path dir = Resolved(place.dir);
      if (Within(key, dir) || Within(name, dir))
        return Fail("--sign " + options_.signKey.string() + " lies inside " + place.option + " " +
                    place.dir.string() + ", " + place.why + ": keep the key elsewhere");
    }
    return true;
  }

  // Still signs: the key may be meant to be shared, but its owner should know.
  void WarnOfOpenKey() const {
    struct stat info {};
    if (stat(options_.signKey.c_str(), &info) != 0 || (info.st_mode & 077) == 0) return;
    std::fprintf(stderr,
                 "tovrel-feed: warning: the key %s is open to others than its owner (mode %04o); "
                 "chmod 600 %s\n",
                 options_.signKey.c_str(), static_cast<unsigned>(info.st_mode & 07777), options_.signKey.c_str());
  }

  bool CheckRunList() {
    for (const std::string& name : options_.run) {
      if (newest_->files.count(name) == 0) return Fail("--run '" + name + "' is not a file of version " + newest_->version);
    }
    return true;
  }

  // Server names are made by appending to installation paths, so they can
  // meet: "x.7z" is both the file x.7z and the archive of x, and the patch
  // "a.patch" of a is a file where the patches of a.patch/... need a
  // directory. Compared without letter case, as a Windows server would.
  bool CheckServerNames() {
    struct Claim {
      bool directory;
      std::string owner;
    };
    std::map<std::string, Claim> claims;  // lower-case "VERSION/NAME"
    auto claim = [&](const std::string& version, const std::string& name, const std::string& owner) {
      const std::string where = version + "/" + name;
      for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string dir = version + "/" + name.substr(0, slash);
        const auto [it, added] = claims.emplace(Lower(dir), Claim{true, owner});
        if (!added && !it->second.directory)
          return Fail(it->second.owner + " would be " + dir + " on the server, where " + owner + " needs a directory");
      }
      const auto [it, added] = claims.emplace(Lower(where), Claim{false, owner});
      if (!added && it->second.directory)
        return Fail(owner + " would be " + where + " on the server, where " + it->second.owner + " needs a directory");
      if (!added) return Fail(owner + " and " + it->second.owner + " would both be " + where + " on the server");
      return true;
    };
    if (!options_.sharedArchive.empty() && !claim(newest_->version, options_.sharedArchive, "the shared archive"))
      return false;
    for (const FilePlan& plan : plans_) {
      if (!claim(newest_->version, plan.path, "the file '" + plan.path + "'")) return false;
      if (options_.sharedArchive.empty() &&
          !claim(newest_->version, plan.archiveName, "the archive of '" + plan.path + "'"))
        return false;
      for (const Link& link : plan.links) {
        if (!claim(link.release->version, PatchName(plan.path),
                   "the patch of '" + plan.path + "' from " + link.release->version))
          return false;
      }
    }
    return true;
  }

  bool PrepareOut() {
    std::error_code ec;
    if (fs::exists(options_.out, ec) && !fs::is_empty(options_.out, ec)) {
      if (!options_.replaceOut) return Fail(options_.out.string() + " is not empty (--force replaces it)");
      fs::remove_all(options_.out, ec);
      if (ec) return Fail("cannot clear " + options_.out.string() + ": " + ec.message());
    }
    fs::create_directories(options_.out, ec);
    if (ec) return Fail("cannot create " + options_.out.string() + ": " + ec.message());
    out_ = fs::absolute(options_.out);
    return true;
  }

  FilePlan PlanFile(const std::string& path) {
    FilePlan plan;
    plan.path = path;
    plan.newest = newest_->files.at(path).info;
    plan.archiveName = options_.sharedArchive.empty() ? path + ".7z" : options_.sharedArchive;
    // Each distinct earlier content once, under the oldest version that has
    // it; the newest content only as the entry's own file.
    for (const Release& release : releases_) {
      if (&release == newest_) break;
      const auto it = release.files.find(path);
      if (it == release.files.end() || Equal(it->second.info, plan.newest)) continue;
      bool known = false;
      for (const Link& link : plan.links) known = known || Equal(link.content, it->second.info);
      if (!known) plan.links.push_back(Link{&release, it->second.info, nullptr});
    }
    return plan;
  }

  // A per-file archive no smaller than its file is left out when no patch
  // needs it (the starter takes patches only for files that have an archive):
  // the starter would otherwise fetch the archive rather than the file.
  void DropUselessArchives() {
    for (FilePlan& plan : plans_) {
      if (!options_.sharedArchive.empty() || plan.archive->size < plan.newest->size) continue;
      bool patched = false;
      for (const Link& link : plan.links) patched = patched || link.patch;
      if (patched) continue;
      std::error_code ec;
      fs::remove(out_ / newest_->version / plan.archiveName, ec);
      plan.archive = nullptr;
    }
  }

  const fs::path& SourceOf(const Release& release, const std::string& path) const {
    return release.files.at(path).source;
  }

  bool WriteArchives() {
    const fs::path dir = out_ / newest_->version;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // No times or attributes stored: the same files give the same archive.
    // 7zz runs in the release tree and is given the installation path, which
    // becomes the entry name.
    const std::vector<std::string> base = {"7zz", "a", "-t7z", "-mx=9", "-mmt=2", "-mtm=off", "-mtc=off",
                                           "-mta=off", "-mtr=off", "-bd", "-y"};
    std::string error;
    if (!options_.sharedArchive.empty()) {
      progress_.Phase(1);
      progress_.Started("packing all files into " + options_.sharedArchive);
      std::vector<std::string> argv = base;
      // Each file its own block: the starter decodes a block from its start
      // up to the entry it wants, so in one solid block every extraction
      // would decode the files before it as well. The starter reads the
      // archive's header again for each file it takes, so the header is kept
      // uncompressed (it grows by about 50 bytes a file) rather than decoded
      // each time.
      argv.push_back("-ms=off");
      argv.push_back("-mhc=off");
      argv.push_back((dir / options_.sharedArchive).string());
      argv.push_back("--");
      for (const FilePlan& plan : plans_) argv.push_back(plan.path);
      if (!RunProgram(argv, newest_->dir.string(), &error)) return Fail(error);
      progress_.Finished();
    } else {
      // One 7zz per archive (7zz writes one archive a run), so thousands of
      // small files are packed side by side, as many at once as there are
      // jobs and memory for.
      std::vector<Task> tasks;
      for (const FilePlan& plan : plans_) {
        const fs::path archive = dir / plan.archiveName;
        fs::create_directories(archive.parent_path(), ec);
        if (ec) return Fail("cannot create " + archive.parent_path().string() + ": " + ec.message());
        std::vector<std::string> argv = base;
        argv.push_back(archive.string());
        argv.push_back("--");
        argv.push_back(plan.path);
        Task task;
        task.memory = PackMemory(plan.newest->size);
        task.run = [this, argv, what = "packing " + plan.path](std::string* failure) {
          progress_.Started(what);
          if (!RunProgram(argv, newest_->dir.string(), failure)) return false;
          progress_.Finished();
          return true;
        };
        tasks.push_back(std::move(task));
      }
      progress_.Phase(tasks.size());
      if (!RunTasks(tasks, Jobs(), PhysicalMemory(), &error)) return Fail(error);
    }
    for (FilePlan& plan : plans_) {
      plan.archive = integrity::MeasureFile((dir / plan.archiveName).string(), nullptr, Digests());
      if (!plan.archive) return Fail("cannot read the archive " + plan.archiveName);
    }
    return true;
  }

  bool WriteWholeFiles() {
    std::error_code ec;
    progress_.Phase(plans_.size());
    for (const FilePlan& plan : plans_) {
      progress_.Started("copying " + plan.path);
      const fs::path target = out_ / newest_->version / plan.path;
      fs::create_directories(target.parent_path(), ec);
      fs::copy_file(SourceOf(*newest_, plan.path), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Fail("cannot copy " + plan.path + ": " + ec.message());
      progress_.Finished();
    }
    return true;
  }

  // Each earlier content gets a patch to the next one; the last leads to the
  // newest. A patch no smaller than the file or its archive is left out, and
  // so are the links before it: a chain that stops short only costs bytes.
  // The same holds for a link with a content above --max-patch-size, which
  // gets no bsdiff run at all. The other patches are all made at once, in
  // parallel, and pruned afterwards: the files kept are those a run one by
  // one would keep.
  bool WritePatches() {
    std::vector<Task> tasks;
    for (FilePlan& plan : plans_) {
      for (size_t i = plan.links.size(); i-- > 0;) {
        Link& link = plan.links[i];
        const Release& next = i + 1 < plan.links.size() ? *plan.links[i + 1].release : *newest_;
        const integrity::FileInfoRef& nextContent = i + 1 < plan.links.size() ? plan.links[i + 1].content : plan.newest;
        const std::uint32_t larger = std::max(link.content->size, nextContent->size);
        if (larger > options_.maxPatchSize) {
          plan.tooLarge = larger;
          break;
        }
        const fs::path patch = out_ / link.release->version / PatchName(plan.path);
        std::error_code ec;
        fs::create_directories(patch.parent_path(), ec);
        if (ec) return Fail("cannot create " + patch.parent_path().string() + ": " + ec.message());
        tasks.push_back(PatchTask(plan, link, next, nextContent, patch));
      }
    }
    // The largest first: a long bsdiff started last would keep the run
    // waiting on one core.
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.memory > b.memory; });
    progress_.Phase(tasks.size());
    std::string error;
    if (!RunTasks(tasks, Jobs(), PhysicalMemory(), &error)) return Fail(error);

    for (FilePlan& plan : plans_) {
      bool chainComplete = true;
      for (size_t i = plan.links.size(); i-- > 0;) {
        Link& link = plan.links[i];
        if (chainComplete && link.patch &&
            (link.patch->size >= plan.newest->size || link.patch->size >= plan.archive->size))
          chainComplete = false;
        if (!chainComplete && link.patch) {
          std::error_code ec;
          fs::remove(out_ / link.release->version / PatchName(plan.path), ec);
          link.patch = nullptr;
        }
        chainComplete = chainComplete && link.patch;
      }
    }
    for (const Release& release : releases_) {
      if (&release != newest_) RemoveEmptyDirectories(out_ / release.version);
    }
    return true;
  }

  // A signed feed lists SHA-256 beside MD5.
  integrity::Digests Digests() const {
    return secretKey_.empty() ? integrity::Digests::kMd5 : integrity::Digests::kMd5AndSha256;
  }

  unsigned Jobs() const { return options_.jobs != 0 ? options_.jobs : std::max(1u, std::thread::hardware_concurrency()); }

  // One bsdiff run, on a worker thread: it touches only its own link.
  Task PatchTask(const FilePlan& plan, Link& link, const Release& next, const integrity::FileInfoRef& nextContent,
                 const fs::path& patch) {
    const std::vector<std::string> argv = {"bsdiff", SourceOf(*link.release, plan.path).string(),
                                           SourceOf(next, plan.path).string(), patch.string()};
    const std::string what = "patching " + plan.path + " from " + link.release->version;
    Task task;
    task.memory = BsdiffMemory(link.content->size, nextContent->size);
    task.run = [this, argv, what, patch, &link](std::string* error) {
      progress_.Started(what);
      if (!RunProgram(argv, out_.string(), error)) {
        *error = what + ": " + *error;  // bsdiff's own words may not name the file
        return false;
      }
      link.patch = integrity::MeasureFile(patch.string(), nullptr, Digests());
      if (!link.patch) {
        *error = what + ": cannot read the patch " + patch.string();
        return false;
      }
      progress_.Finished();
      return true;
    };
    return task;
  }

  // Directories made for patches that were then left out.
  static void RemoveEmptyDirectories(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      children.push_back(it->path());
    for (const fs::path& child : children) {
      if (fs::is_directory(child, ec)) RemoveEmptyDirectories(child);
    }
    if (fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  }

  bool WriteManifest() {
    Json::Value root(Json::objectValue);
    root["version"] = newest_->version;
    root["link"] = options_.link;
    Json::Value files(Json::arrayValue);
    for (const FilePlan& plan : plans_) {
      Json::Value entry(Json::objectValue);
      entry["file"] = FileObject(plan.path, plan.newest);
      if (plan.archive) entry["zip"] = FileObject(plan.archiveName, plan.archive);
      for (const Link& link : plan.links) {
        Json::Value earlier(Json::objectValue);
        earlier["file"] = FileObject(plan.path, link.content);
        if (link.patch) earlier["patch"] = FileObject(PatchName(plan.path), link.patch);
        entry[link.release->version] = earlier;
      }
      files.append(entry);
    }
    root["files"] = files;
    if (!options_.remove.empty()) {
      for (const std::string& path : options_.remove) root["remove"].append(path);
    }
    if (!options_.run.empty()) {
      for (const std::string& name : options_.run) root["run"].append(name);
    }
    if (!options_.time.empty()) root["time"] = options_.time;
    if (!options_.prev.empty()) root["prev"] = options_.prev;
    if (!options_.expires.empty()) root["expires"] = options_.expires;
    if (!secretKey_.empty() && !options_.signedAt.empty()) root["signed"] = options_.signedAt;

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    const std::string text = Json::writeString(writer, root) + '\n';
    // The starter reads no larger manifest.
    if (text.size() > update::kManifestMaxBytes)
      return Fail("updates.json would be " + std::to_string(text.size()) + " bytes, more than the " +
                  std::to_string(update::kManifestMaxBytes) + " the starter reads; publish fewer files");
    std::ofstream out(out_ / "updates.json", std::ios::binary);
    out << text;
    out.close();
    if (!out) return Fail("cannot write updates.json");
    if (!secretKey_.empty()) {
      // The signature of exactly the bytes written.
      std::ofstream sig(out_ / "updates.json.sig", std::ios::binary);
      sig << Sign(text, secretKey_) << '\n';
      sig.close();
      if (!sig) return Fail("cannot write updates.json.sig");
    }
    return true;
  }

  void PrintSummary() {
    progress_.Stop();
    std::uint64_t full = 0;
    std::printf("version %s, %zu files\n", newest_->version.c_str(), plans_.size());
    for (const FilePlan& plan : plans_) {
      full += plan.newest->size;
      std::printf("  %s: whole %" PRIu32, plan.path.c_str(), plan.newest->size);
      if (plan.archive)
        std::printf(", archive %" PRIu32, plan.archive->size);
      else
        std::printf(", no archive (not smaller than the file)");
      for (const Link& link : plan.links) {
        if (link.patch)
          std::printf(", patch from %s %" PRIu32, link.release->version.c_str(), link.patch->size);
        else
          std::printf(", no patch from %s", link.release->version.c_str());
      }
      std::printf("\n");
    }
    for (const FilePlan& plan : plans_) {
      if (plan.tooLarge == 0) continue;
      std::string size = FormatSize(plan.tooLarge);
      std::string limit = FormatSize(options_.maxPatchSize);
      if (size == limit) {  // rounded alike; the bytes tell them apart
        size = std::to_string(plan.tooLarge) + " bytes";
        limit = std::to_string(options_.maxPatchSize) + " bytes";
      }
      std::printf("  no patch for %s (%s is above --max-patch-size %s)\n", plan.path.c_str(), size.c_str(),
                  limit.c_str());
    }
    for (const Release& release : releases_) {
      if (&release == newest_) break;
      std::uint64_t total = 0;
      std::set<std::string> archivesCounted;
      for (const FilePlan& plan : plans_) {
        const auto it = release.files.find(plan.path);
        if (it != release.files.end() && Equal(it->second.info, plan.newest)) continue;
        std::string installed;
        if (it != release.files.end()) {
          for (const Link& link : plan.links)
            if (Equal(link.content, it->second.info)) installed = link.release->version;
        }
        const std::uint32_t estimate = Estimate(plan, installed);
        // Files that come out of one shared archive count it once.
        if (plan.archive && estimate == plan.archive->size && !archivesCounted.insert(plan.archiveName).second)
          continue;
        total += estimate;
      }
      std::printf("  from %s: %" PRIu64 " bytes to download (full size %" PRIu64 ")\n", release.version.c_str(), total,
                  full);
    }
    std::set<std::string> gone;
    for (const Release& release : releases_)
      for (const auto& [path, file] : release.files)
        if (newest_->files.count(path) == 0) gone.insert(path);
    for (const std::string& path : options_.remove) gone.erase(path);
    for (const std::string& path : gone)
      std::printf("  note: %s is in an earlier release but not in %s; --remove %s deletes it\n", path.c_str(),
                  newest_->version.c_str(), path.c_str());
  }

  const PublishOptions& options_;
  std::vector<Release> releases_;
  const Release* newest_ = nullptr;
  std::vector<FilePlan> plans_;
  fs::path out_;
  Progress progress_;
  std::string secretKey_;  // of --sign; empty: an unsigned feed
};

}  // namespace

int Publish(const PublishOptions& options) { return Publisher(options).Run() ? 0 : 1; }

}  // namespace feed
