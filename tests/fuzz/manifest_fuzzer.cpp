// libFuzzer target for the manifest reader. Input: the text of updates.json.
// It runs in a small installation at release 1.0.0 of the seeds (see
// corpus/README.md), so that installed files are recognised and the patch
// sums and estimates have work to do. After a successful read the model is
// queried the way the update procedure does before it downloads anything,
// and what the reader promises is checked: at least one file, and no name
// of a file, of a version, or in "remove" and "run" leads out of the
// installation. Each input is also read as a starter with a key reads it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "integrity/signature.h"
#include "tests/fuzz/fuzz_files.h"
#include "update/update_manifest.h"
#include "update/ver_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A relative path without "..", a drive or a stream name.
bool StaysInside(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string component = path.substr(start, end - start);
    // Windows drops trailing dots and spaces.
    const std::size_t kept = component.find_last_not_of(". ");
    if (kept == std::string::npos && component.find("..") != std::string::npos) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

void WriteText(const std::string& name, const std::string& text) {
  fuzz::WriteFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string Lines(const std::string& first, const std::string& line, int count) {
  std::string text = first;
  for (int i = 1; i <= count; ++i) text += line + std::to_string(i) + "\n";
  return text;
}

// The installation: release 1.0.0 of the seed manifests.
const std::string& Installation() {
  static const std::string dir = [] {
    WriteText("version", "1.0.0");
    WriteText("tovrel.exe", Lines("starter 1.0.0\n", "starter code line ", 80));
    WriteText("tovrel.bin", "main 1.0.0\n");
    fuzz::MakeDir("data");
    WriteText("data/base.pak", Lines("", "base data line ", 120));
    return fuzz::WorkDir();
  }();
  return dir;
}

// Installed files are named relative to the current directory: the
// installation while one input runs, the fuzzer's own directory otherwise
// (libFuzzer writes its corpus there).
class InInstallation {
 public:
  InInstallation() : previous_(getcwd(nullptr, 0)) { Check(chdir(Installation().c_str()) == 0); }
  ~InInstallation() {
    Check(chdir(previous_) == 0);
    std::free(previous_);
  }
  InInstallation(const InInstallation&) = delete;
  InInstallation& operator=(const InInstallation&) = delete;

 private:
  char* previous_;
};

}  // namespace

// The text as a starter with a key reads it: the signed rules after the
// reading rules (every record with a 64-digit SHA-256), and the signature
// check, here of the text's first half against its second.
void ReadAsSigned(const std::string& text) {
  static const std::string key(64, 'a');
  update::UpdateManifest manifest(Installation() + "/updates", "http://127.0.0.1/production/", nullptr);
  manifest.RequireSignature(key);
  if (manifest.ParseManifest(text)) {
    for (std::int32_t i = 0; i < manifest.FileCount(); ++i) {
      const update::VerFileRef file = manifest.FileAt(i);
      if (!file) continue;
      for (auto& [name, version] : file->versions()) {
        for (const int slot : {update::kFileSlot, update::kArchiveSlot, update::kPatchSlot}) {
          if (version && version->Slot(slot)) Check(version->Slot(slot)->sha256.size() == 64);
        }
      }
    }
  }
  integrity::VerifySignature(text.substr(0, text.size() / 2), text.substr(text.size() / 2), key);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InInstallation inInstallation;
  ReadAsSigned(text);
  update::UpdateManifest manifest(Installation() + "/updates", "http://127.0.0.1/production/", nullptr);
  if (!manifest.ParseManifest(text)) return 0;

  Check(manifest.FileCount() > 0 && !manifest.version().empty() && !manifest.baseUrl().empty());
  Check(StaysInside(manifest.version()) && manifest.version().find_first_of("/\\") == std::string::npos);
  for (const std::string& path : manifest.removeList()) Check(StaysInside(path));
  for (const std::string& name : manifest.runList()) Check(StaysInside(name));

  const std::int32_t count = manifest.FileCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const update::VerFileRef file = manifest.FileAt(i);
    if (!file) continue;
    Check(StaysInside(file->name()));
    for (auto& [key, version] : file->versions()) {
      // A version names a directory under the working directory.
      Check(StaysInside(key) && key.find_first_of("/\\") == std::string::npos);
      if (version) version->SlotName(update::kPatchSlot);
    }
    file->NeedsUpdate();
    file->DownloadEstimate();
  }
  Check(!manifest.FileAt(-1) && !manifest.FileAt(count));
  manifest.TotalDownloadSize();
  manifest.AnyUpdateNeeded();
  manifest.HoldBack();
  return 0;
}
