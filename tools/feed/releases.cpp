/*
 * Turns a directory of release trees into a sorted list of Release records whose files have been
 * checked and measured. LoadReleases checks each sub-directory name with VersionProblem and walks
 * its tree with WalkRelease, which refuses links, non-regular files, paths PathProblem rejects,
 * names differing only in case and files of 4 GiB or more. It then sorts the releases by version
 * number and refuses any two the starter would see as one version. Only after every tree has
 * passed are the files measured, one at a time, with progress sent to the observer; any failure
 * returns false at once with a message in `error`.
 */
#include "tools/feed/releases.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "update/manifest_paths.h"

namespace feed {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Device names Windows resolves in every directory, with or without an
// extension.
bool IsDeviceName(const std::string& component) {
  static const std::set<std::string> kDevices = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  // Only the text before the first dot is compared, ignoring case: "CON.txt" and "nul.tar.gz"
  // match, "console" does not. Without a dot, find gives npos and substr keeps the whole name.
  return kDevices.count(Lower(component.substr(0, component.find('.')))) != 0;
}

}  // namespace

std::string PathProblem(const std::string& path) {
  if (path.empty()) return "empty path";
  for (unsigned char c : path) {
    // Bytes are read as unsigned, so UTF-8 lead bytes (0x80 and up) fail this test instead of
    // passing as negative chars.
    if (c < 0x20 || c > 0x7e) return "characters outside printable ASCII";
    if (std::string("\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
      return std::string("the character '") + static_cast<char>(c) + "', which Windows refuses or reads as a separator or drive";
  }
  if (path.front() == '/') return "an absolute path";
  std::string::size_type start = 0;
  // With `end` clamped to the size and `<=`, the last component, which has no trailing slash, is
  // checked too; afterwards `start` is size + 1 and the loop stops. "a//b" and "a/" each yield an
  // empty component and are refused.
  while (start <= path.size()) {
    const std::string::size_type end = std::min(path.find('/', start), path.size());
    const std::string component = path.substr(start, end - start);
    if (component.empty()) return "an empty directory name";
    if (component == "." || component == "..") return "a '" + component + "' component";
    if (component.back() == '.' || component.back() == ' ') return "a name ending in a dot or space, which Windows drops";
    if (IsDeviceName(component)) return "the Windows device name '" + component + "'";
    start = end + 1;
  }
  // The starter's own files in its directory, as its reader refuses them.
  if (update::IsReservedInstallPath(path, update::kWorkDirName))
    return std::string("a name the starter keeps for itself (") + update::kWorkDirName + "/, " +
           update::kVersionFileName + ", " + update::kFloorFileName + ", " + update::kReplacedFileName + ")";
  return "";
}

std::string VersionProblem(const std::string& version) {
  bool digitSeen = false;
  int parts = 0;
  std::string part;
  // The appended dot closes the last part like the others: "1.2.0" gives parts 1, 2 and 0, so
  // parts is 3. "1..2" and the empty name each meet an empty part and are refused.
  for (char c : version + ".") {
    if (c == '.') {
      if (part.empty()) return "not a plain dotted number such as 1.2.0";
      // The length test comes first, so stoull never sees more than ten digits and cannot throw;
      // 2147483647 is the largest signed 32-bit value.
      if (part.size() > 10 || std::stoull(part) > 2147483647ull) return "a number too large";
      part.clear();
      ++parts;
    } else if (c >= '0' && c <= '9') {
      part += c;
      digitSeen = true;
    } else {
      return "not a plain dotted number such as 1.2.0";
    }
  }
  // A name without a dot would read as a minor number ("5" is 0.5.0).
  if (!digitSeen || parts < 2) return "not a plain dotted number such as 1.2.0";
  return "";
}

namespace {

// Adds the files of one release tree to `release`, unmeasured: every path
// checked, links and anything but regular files refused.
bool WalkRelease(Release* release, std::string* error) {
  // Keeps the first original spelling, so when "App.dll" and "app.dll" both occur the second is
  // refused and the message names the first.
  std::map<std::string, std::string> lowerNames;  // lower-case path to path
  std::error_code ec;
  fs::recursive_directory_iterator it(release->dir, ec);
  // Read errors end the loop through `ec` instead of throwing, and are reported after it.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Lexically, so that a link is named as it lies in the tree and not by
    // where it leads.
    const std::string path = it->path().lexically_relative(release->dir).generic_string();
    // A Windows installation is made of plain files; the starter would write
    // the link's target bytes, if anything, and a directory link would go
    // unpublished.
    if (it->is_symlink()) {
      // is_directory follows the link; a link whose target cannot be found is named a "file".
      const char* const target = fs::is_directory(it->path(), ec) ? "directory" : "file";
      *error = release->version + "/" + path +
               " is a symbolic link: Windows installations hold no links; replace it with the " + target +
               " it points to";
      return false;
    }
    // A directory adds no entry of its own, so an empty directory leaves nothing in `files`.
    if (it->is_directory()) continue;
    const std::string where = "release " + release->version + ", file '" + path + "': ";
    if (!it->is_regular_file()) {
      *error = where + "not a regular file";
      return false;
    }
    const std::string pathProblem = PathProblem(path);
    if (!pathProblem.empty()) {
      *error = where + pathProblem;
      return false;
    }
    const auto [other, added] = lowerNames.emplace(Lower(path), path);
    if (!added) {
      *error = where + "differs from '" + other->second + "' only in letter case; Windows sees one file";
      return false;
    }
    // Sizes of 0xFFFFFFFF and up are refused, so every accepted size fits below the unsigned
    // 32-bit maximum.
    if (it->file_size() >= 0xFFFFFFFFull) {
      *error = where + "4 GiB or larger; the starter's sizes are 32-bit";
      return false;
    }
    // `info` stays null here; LoadReleases fills it only after every tree has passed.
    release->files.emplace(path, ReleaseFile{it->path(), nullptr});
  }
  if (ec) {
    *error = "cannot read release " + release->version + ": " + ec.message();
    return false;
  }
  if (release->files.empty()) {
    *error = "release " + release->version + " holds no files";
    return false;
  }
  return true;
}

}  // namespace

bool LoadReleases(const fs::path& root, std::vector<Release>* releases, std::string* error,
                  const MeasureObserver& observer, integrity::Digests digests) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = root.string() + " is not a directory";
    return false;
  }
  // On a later failure the vector keeps the releases accepted before it.
  releases->clear();
  fs::directory_iterator entries(root, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const fs::directory_entry& entry = *entries;
    if (!entry.is_directory()) continue;
    Release release;
    release.version = entry.path().filename().string();
    // Made absolute so that every ReleaseFile source built from it is absolute too.
    release.dir = fs::absolute(entry.path());
    const std::string problem = VersionProblem(release.version);
    if (!problem.empty()) {
      *error = "release directory '" + release.version + "': " + problem;
      return false;
    }
    release.number = update::VersionNumber::Parse(release.version);
    if (!WalkRelease(&release, error)) return false;
    releases->push_back(std::move(release));
  }
  if (ec) {
    *error = "cannot read " + root.string() + ": " + ec.message();
    return false;
  }
  if (releases->empty()) {
    *error = "no release directories in " + root.string();
    return false;
  }
  std::sort(releases->begin(), releases->end(),
            [](const Release& a, const Release& b) { return a.number.OlderThan(b.number); });
  // After sorting, versions the starter treats as equal lie next to each other, so comparing
  // neighbours finds every such pair.
  for (size_t i = 1; i < releases->size(); ++i) {
    if ((*releases)[i - 1].number.SameVersion((*releases)[i].number)) {
      *error = "releases " + (*releases)[i - 1].version + " and " + (*releases)[i].version +
               " are the same version to the starter";
      return false;
    }
  }

  // The total is counted before any measuring, so the observer sees one fixed total; `done` starts
  // at 0 and counts only the files measured before the current one.
  std::size_t total = 0;
  for (const Release& release : *releases) total += release.files.size();
  std::size_t done = 0;
  for (Release& release : *releases) {
    for (auto& [path, file] : release.files) {
      if (observer) observer(done++, total, release.version + "/" + path);
      file.info = integrity::MeasureFile(file.source.string(), nullptr, digests);
      // A null result from MeasureFile is the only sign the file could not be read.
      if (!file.info) {
        *error = "release " + release.version + ", file '" + path + "': cannot be read";
        return false;
      }
    }
  }
  return true;
}

}  // namespace feed
