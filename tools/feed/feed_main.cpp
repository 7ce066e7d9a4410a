// tovrel-feed: turns the installation trees of releases into the files an
// update server publishes for the starter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/feed/check.h"
#include "tools/feed/publish.h"
#include "tools/feed/signing.h"
#include "update/feed_floor.h"

namespace {

// On request (--help) to standard output with success; after wrong usage to
// standard error with code 2.
int Usage(bool requested = false) {
  // Help goes to standard output and a usage error goes to standard error, with the same text in
  // both cases.
  std::fprintf(requested ? stdout : stderr,
               "usage: tovrel-feed publish --releases DIR --out DIR --link URL [options]\n"
               "       tovrel-feed check FEED [--releases DIR] [--public-key HEX]\n"
               "       tovrel-feed keygen --out KEYFILE\n"
               "       tovrel-feed --help\n"
               "  FEED                    a published feed directory, or the URL of the directory with updates.json;\n"
               "                          with --releases, patch chains are followed from the releases' files;\n"
               "                          with --public-key, updates.json.sig and every SHA-256 are verified\n"
               "keygen:                   writes a new secret key (owner-only, never over an existing file) and\n"
               "                          prints the public key for TOVREL_FEED_PUBLIC_KEY\n"
               "publish options:\n"
               "  --releases DIR          one sub-directory per version (1.0.0/, 1.1.0/, ...), each a whole installation\n"
               "  --out DIR               where updates.json and the version directories go (must be empty)\n"
               "  --link URL              base URL of the version directories, ending in '/'\n"
               "  --shared-archive NAME   one 7z archive NAME for all files instead of one per file\n"
               "  --remove PATH...        files the starter deletes after a complete update\n"
               "  --run NAME...           files of the newest version the starter starts after it\n"
               "  --prev VERSION          the version the newest one follows (for the hold-back rule)\n"
               "  --time TIME             release time, YYYYMMDD-hhmmss local time, or now, now+2h, now-30m, now+1d\n"
               "  --force                 empty --out first\n"
               "  --max-patch-size SIZE   no patch for a file whose old or new content is larger (bytes, or with\n"
               "                          K, M or G; default 512M): bsdiff needs about 17 times the size in memory\n"
               "  --jobs N                bsdiff and 7zz runs at once (default: one per core)\n"
               "  --sign KEYFILE          SHA-256 in every file object and updates.json.sig, the manifest's\n"
               "                          Ed25519 signature (128 hexadecimal digits), with a key of keygen;\n"
               "                          the key must lie outside --out and --releases\n"
               "  --expires TIME          a starter with the key refuses the manifest after TIME, YYYYMMDD-hhmmss\n"
               "                          in UTC or now+30d, now+12h, ...\n"
               "  --signed-at TIME        the signing time written as \"signed\" (default: now), YYYYMMDD-hhmmss in\n"
               "                          UTC or now-1h, ...: a starter with the key never again takes the same\n"
               "                          version signed earlier, nor an older version\n");
  return requested ? 0 : 2;
}

// Both the long and the short form are accepted wherever help is checked.
bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// A byte count with an optional K, M or G (powers of 1024).
bool ParseSize(const std::string& text, std::uint64_t* size) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The guard keeps value * 10 + 9 within 64 bits before the next digit is added.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  // An empty text, or one that starts with a non-digit, has no count.
  if (i == 0) return false;
  int shift = 0;
  // Exactly one character may follow the digits. OR-ing 0x20 folds K, M and G to lower case, so
  // "512M" gives shift 20 and the size 536870912.
  if (i + 1 == text.size()) {
    const char unit = static_cast<char>(text[i] | 0x20);
    shift = unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : -1;
    if (shift < 0) return false;
  } else if (i != text.size()) {
    return false;
  }
  // The count must still fit after the shift; with no unit the shift is 0 and this test never
  // fails.
  if (value > (UINT64_MAX >> shift)) return false;
  *size = value << shift;
  return true;
}

// Resolves "now", "now+2h", "now-30m", "now+1d" (in local time, or in UTC
// with `utc`) or takes YYYYMMDD-hhmmss. The result is always that form: the
// starter compares these times as text.
[[nodiscard]] bool ResolveTime(const std::string& text, std::string* resolved, bool utc = false) {
  // Any text not starting with "now" must already be in the YYYYMMDD-hhmmss form, and it is passed
  // through unchanged.
  if (text.rfind("now", 0) != 0) {
    if (!update::IsSigningTime(text)) return false;
    *resolved = text;
    return true;
  }
  long long seconds = 0;
  // "now" alone leaves the offset at zero.
  if (text.size() > 3) {
    // A sign, at most nine digits (so no sum overflows) and a unit.
    const char sign = text[3];
    // The digits lie between the sign and the one-letter unit, so "now+30m" gives "30". For four
    // characters such as "now+", the count wraps to a huge value that substr clamps, giving empty
    // digits and a rejection.
    const std::string digits = text.substr(4, text.size() - 5);
    if ((sign != '+' && sign != '-') || digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const char unit = text.back();
    const long long scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (scale == 0) return false;
    // At most 999999999 days times 86400 seconds stays far inside long long.
    seconds = (sign == '-' ? -1 : 1) * std::stoll(digits) * scale;
  }
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(seconds);
  std::tm broken{};
  // UTC is used for --expires and --signed-at, and local time is used for --time.
  if ((utc ? gmtime_r(&when, &broken) : localtime_r(&when, &broken)) == nullptr) return false;
  char buffer[32];
  // strftime returns 0 when the text does not fit the buffer.
  if (std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &broken) == 0) return false;
  *resolved = buffer;
  // A year past 9999 (or before 1000) would not be eight digits.
  return update::IsSigningTime(*resolved);
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument, or as the second after check or publish.
  if (argc >= 2 && IsHelp(argv[1])) return Usage(true);
  if (argc >= 3 && (std::strcmp(argv[1], "check") == 0 || std::strcmp(argv[1], "publish") == 0) && IsHelp(argv[2]))
    return Usage(true);
  // The feed is argv[2], and the options after it come in flag-value pairs.
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
    std::string releases, publicKey;
    for (int i = 3; i < argc; i += 2) {
      // A flag with no value after it is a usage error.
      if (i + 1 >= argc) return Usage();
      if (std::strcmp(argv[i], "--releases") == 0)
        releases = argv[i + 1];
      else if (std::strcmp(argv[i], "--public-key") == 0)
        publicKey = argv[i + 1];
      else
        return Usage();
    }
    return feed::CheckFeed(argv[2], releases, publicKey);
  }
  if (argc >= 2 && std::strcmp(argv[1], "keygen") == 0) {
    // keygen takes exactly "--out KEYFILE" and nothing else.
    if (argc != 4 || std::strcmp(argv[2], "--out") != 0) return Usage();
    std::string publicKey, error;
    if (!feed::MakeKeyFile(argv[3], &publicKey, &error)) {
      std::fprintf(stderr, "tovrel-feed: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", publicKey.c_str());
    return 0;
  }
  if (argc < 2 || std::strcmp(argv[1], "publish") != 0) return Usage();
  feed::PublishOptions options;
  // Set by --remove or --run; each other option sets it back to null, ending the list.
  std::vector<std::string>* list = nullptr;  // the option that takes several values
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // value consumes the next argument by advancing i. When it is missing, the && fails and the
    // argument falls through to the final "unexpected argument" branch.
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
    } else if (arg == "--expires" && value(&text)) {
      if (!ResolveTime(text, &options.expires, true)) {
        std::fprintf(stderr, "tovrel-feed: --expires '%s' is neither YYYYMMDD-hhmmss (UTC) nor now[+-]N(s|m|h|d)\n",
                     text.c_str());
        return 1;
      }
      list = nullptr;
    } else if (arg == "--signed-at" && value(&text)) {
      if (!ResolveTime(text, &options.signedAt, true)) {
        std::fprintf(stderr, "tovrel-feed: --signed-at '%s' is neither YYYYMMDD-hhmmss (UTC) nor now[+-]N(s|m|h|d)\n",
                     text.c_str());
        return 1;
      }
      list = nullptr;
    } else if (arg == "--sign" && value(&text)) {
      options.signKey = text;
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
    } else if (arg == "--max-patch-size" && value(&text)) {
      if (!ParseSize(text, &options.maxPatchSize)) {
        std::fprintf(stderr,
                     "tovrel-feed: --max-patch-size '%s' is not a byte count such as 1048576, 800K, 512M or 2G\n",
                     text.c_str());
        return 2;
      }
      list = nullptr;
    } else if (arg == "--jobs" && value(&text)) {
      // At most four digits keeps stoul from throwing or overflowing, and the range check then
      // allows 1 to 1024.
      const bool digits =
          !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
      const unsigned long jobs = digits ? std::stoul(text) : 0;
      if (jobs == 0 || jobs > 1024) {
        std::fprintf(stderr, "tovrel-feed: --jobs '%s' is not a number from 1 to 1024\n", text.c_str());
        return 2;
      }
      options.jobs = static_cast<unsigned>(jobs);
      list = nullptr;
    } else if (arg == "--help" || arg == "-h") {
      return Usage(true);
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
  // releases, out and link are the three required options.
  if (options.releases.empty() || options.out.empty() || options.link.empty()) return Usage();
  // A signed manifest says when it was signed, so that a starter can tell a
  // re-publication of one version from a replay of an earlier one.
  if (!options.signKey.empty() && options.signedAt.empty() && !ResolveTime("now", &options.signedAt, true)) return 1;
  return feed::Publish(options);
}
