#include "tools/feed/publish.h"

#include <json/json.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "tools/feed/releases.h"
#include "tools/feed/run_program.h"

namespace feed {
namespace fs = std::filesystem;

namespace {

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool Fail(const std::string& message) {
  std::fprintf(stderr, "tovrel-feed: %s\n", message.c_str());
  return false;
}

Json::Value FileObject(const std::string& name, const integrity::FileInfoRef& info) {
  Json::Value object(Json::objectValue);
  object["name"] = name;
  object["size"] = Json::UInt(info->size);
  object["md5"] = info->md5;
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
};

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

class Publisher {
 public:
  explicit Publisher(const PublishOptions& options) : options_(options) {}

  bool Run() {
    std::string error;
    if (!CheckOptions()) return false;
    if (!LoadReleases(options_.releases, &releases_, &error)) return Fail(error);
    newest_ = &releases_.back();
    if (!CheckNewest() || !PrepareOut()) return false;
    for (const auto& [path, file] : newest_->files) plans_.push_back(PlanFile(path));
    if (!WriteArchives() || !WriteWholeFiles() || !WritePatches()) return false;
    DropUselessArchives();
    if (!WriteManifest()) return false;
    PrintSummary();
    return true;
  }

 private:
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
    return true;
  }

  // The starter downloads every file of a version into one local directory
  // under its base name, and prepares each replacement under its base name
  // too: two files with one base name would overwrite each other there.
  bool CheckNewest() {
    std::map<std::string, std::string> local;  // lower-case base name to path
    auto claim = [&](const std::string& name, const std::string& owner) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto [it, added] = local.emplace(lower, owner);
      if (!added && it->second != owner)
        return Fail("'" + owner + "' and '" + it->second + "' would share the local file name '" + name +
                    "' in the starter's download directory");
      return true;
    };
    for (const auto& [path, file] : newest_->files) {
      if (!claim(BaseName(path), path)) return false;
      if (options_.sharedArchive.empty() && !claim(BaseName(path) + ".7z", path)) return false;
    }
    if (!options_.sharedArchive.empty() && !claim(options_.sharedArchive, "(shared archive)")) return false;
    for (const std::string& name : options_.run) {
      if (newest_->files.count(name) == 0) return Fail("--run '" + name + "' is not a file of version " + newest_->version);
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
    plan.archiveName = options_.sharedArchive.empty() ? BaseName(path) + ".7z" : options_.sharedArchive;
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
    fs::create_directories(dir);
    // No times or attributes stored: the same files give the same archive.
    const std::vector<std::string> base = {"7zz", "a", "-t7z", "-mx=9", "-mmt=2", "-mtm=off", "-mtc=off",
                                           "-mta=off", "-mtr=off", "-bd", "-y"};
    std::string error;
    if (!options_.sharedArchive.empty()) {
      std::vector<std::string> argv = base;
      argv.push_back((dir / options_.sharedArchive).string());
      argv.push_back("--");
      for (const FilePlan& plan : plans_) argv.push_back(plan.path);
      if (!RunProgram(argv, newest_->dir.string(), &error)) return Fail(error);
    } else {
      for (const FilePlan& plan : plans_) {
        std::vector<std::string> argv = base;
        argv.push_back((dir / plan.archiveName).string());
        argv.push_back("--");
        argv.push_back(plan.path);
        if (!RunProgram(argv, newest_->dir.string(), &error)) return Fail(error);
      }
    }
    for (FilePlan& plan : plans_) {
      plan.archive = integrity::MeasureFile((dir / plan.archiveName).string());
      if (!plan.archive) return Fail("cannot read the archive " + plan.archiveName);
    }
    return true;
  }

  bool WriteWholeFiles() {
    std::error_code ec;
    for (const FilePlan& plan : plans_) {
      const fs::path target = out_ / newest_->version / plan.path;
      fs::create_directories(target.parent_path(), ec);
      fs::copy_file(SourceOf(*newest_, plan.path), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Fail("cannot copy " + plan.path + ": " + ec.message());
    }
    return true;
  }

  // Each earlier content gets a patch to the next one; the last leads to the
  // newest. A patch no smaller than the file or its archive is left out, and
  // so are the links before it: a chain that stops short only costs bytes.
  bool WritePatches() {
    std::string error;
    for (FilePlan& plan : plans_) {
      bool chainComplete = true;
      for (size_t i = plan.links.size(); i-- > 0;) {
        Link& link = plan.links[i];
        if (!chainComplete) continue;
        const fs::path from = SourceOf(*link.release, plan.path);
        const fs::path to = i + 1 < plan.links.size() ? SourceOf(*plan.links[i + 1].release, plan.path)
                                                      : SourceOf(*newest_, plan.path);
        const fs::path dir = out_ / link.release->version;
        fs::create_directories(dir);
        const fs::path patch = dir / (BaseName(plan.path) + ".patch");
        if (!RunProgram({"bsdiff", from.string(), to.string(), patch.string()}, out_.string(), &error))
          return Fail(error);
        link.patch = integrity::MeasureFile(patch.string());
        if (!link.patch) return Fail("cannot read the patch " + patch.string());
        if (link.patch->size >= plan.newest->size || link.patch->size >= plan.archive->size) {
          fs::remove(patch);
          link.patch = nullptr;
          chainComplete = false;
        }
      }
    }
    return true;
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
        if (link.patch) earlier["patch"] = FileObject(BaseName(plan.path) + ".patch", link.patch);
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

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::ofstream out(out_ / "updates.json", std::ios::binary);
    out << Json::writeString(writer, root) << '\n';
    out.close();
    if (!out) return Fail("cannot write updates.json");
    return true;
  }

  void PrintSummary() const {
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
};

}  // namespace

int Publish(const PublishOptions& options) { return Publisher(options).Run() ? 0 : 1; }

}  // namespace feed
