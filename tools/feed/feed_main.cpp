// tovrel-feed: turns the installation trees of releases into the files an
// update server publishes for the starter.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/feed/check.h"
#include "tools/feed/publish.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tovrel-feed publish --releases DIR --out DIR --link URL [options]\n"
               "       tovrel-feed check FEED [--releases DIR]\n"
               "  FEED                    a published feed directory, or the URL of the directory with updates.json;\n"
               "                          with --releases, patch chains are followed from the releases' files\n"
               "publish options:\n"
               "  --releases DIR          one sub-directory per version (1.0.0/, 1.1.0/, ...), each a whole installation\n"
               "  --out DIR               where updates.json and the version directories go (must be empty)\n"
               "  --link URL              base URL of the version directories, ending in '/'\n"
               "  --shared-archive NAME   one 7z archive NAME for all files instead of one per file\n"
               "  --remove PATH...        files the starter deletes after a complete update\n"
               "  --run NAME...           files of the newest version the starter starts after it\n"
               "  --prev VERSION          the version the newest one follows (for the hold-back rule)\n"
               "  --time TIME             release time, YYYYMMDD-hhmmss local time, or now, now+2h, now-30m, now+1d\n"
               "  --force                 empty --out first\n");
  return 2;
}

// Resolves "now", "now+2h", "now-30m", "now+1d" or checks YYYYMMDD?hhmmss.
bool ResolveTime(const std::string& text, std::string* resolved) {
  if (text.rfind("now", 0) == 0) {
    long seconds = 0;
    if (text.size() > 3) {
      const char sign = text[3];
      char unit = 0;
      long amount = 0;
      int used = 0;
      if ((sign != '+' && sign != '-') || std::sscanf(text.c_str() + 4, "%ld%c%n", &amount, &unit, &used) != 2 ||
          static_cast<size_t>(4 + used) != text.size())
        return false;
      const long scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
      if (scale == 0) return false;
      seconds = (sign == '-' ? -amount : amount) * scale;
    }
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    *resolved = buffer;
    return true;
  }
  if (text.size() != 15) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  }
  *resolved = text;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
    if (argc == 3) return feed::CheckFeed(argv[2], "");
    if (argc == 5 && std::strcmp(argv[3], "--releases") == 0) return feed::CheckFeed(argv[2], argv[4]);
    return Usage();
  }
  if (argc < 2 || std::strcmp(argv[1], "publish") != 0) return Usage();
  feed::PublishOptions options;
  std::vector<std::string>* list = nullptr;  // the option that takes several values
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--releases" && value(&text)) {
      options.releases = text;
      list = nullptr;
    } else if (arg == "--out" && value(&text)) {
      options.out = text;
      list = nullptr;
    } else if (arg == "--link" && value(&options.link)) {
      list = nullptr;
    } else if (arg == "--shared-archive" && value(&options.sharedArchive)) {
      list = nullptr;
    } else if (arg == "--prev" && value(&options.prev)) {
      list = nullptr;
    } else if (arg == "--time" && value(&text)) {
      if (!ResolveTime(text, &options.time)) {
        std::fprintf(stderr, "tovrel-feed: --time '%s' is neither YYYYMMDD-hhmmss nor now[+-]N(s|m|h|d)\n", text.c_str());
        return 1;
      }
      list = nullptr;
    } else if (arg == "--force") {
      options.replaceOut = true;
      list = nullptr;
    } else if (arg == "--remove") {
      list = &options.remove;
    } else if (arg == "--run") {
      list = &options.run;
    } else if (list != nullptr && arg.rfind("--", 0) != 0) {
      list->push_back(arg);
    } else {
      std::fprintf(stderr, "tovrel-feed: unexpected argument '%s'\n", arg.c_str());
      return Usage();
    }
  }
  if (options.releases.empty() || options.out.empty() || options.link.empty()) return Usage();
  return feed::Publish(options);
}
