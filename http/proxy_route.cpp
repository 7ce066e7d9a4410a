/*
 * Decides how a request reaches a URL. The route comes from the platform's automatic answer when
 * detection or a configuration script is set and answers, otherwise from the fixed proxy setting.
 * It picks the proxies listed for the URL's scheme and turns the bypass list into libcurl's
 * no-proxy list. SystemProxyRoute keeps one route per scheme, host and port behind a lock for the
 * life of the process. NoteProxyFailed and ProxyFailedRecently share a process-wide map of failure
 * times, so a proxy that failed is passed over for five minutes.
 */
#include "http/proxy_route.h"

#include <cstddef>
#include <cstdint>
#include <map>

#include "http/ascii_lower.h"
#include "platform/clock.h"
#include "platform/lock.h"

namespace http {
namespace {

// How long a proxy that failed is passed over.
constexpr std::uint32_t kFailedProxyRestMs = 5 * 60 * 1000;

// Windows writes its lists with ';' and sometimes spaces or commas between
// the entries.
std::vector<std::string> ListEntries(const std::string& list) {
  std::vector<std::string> entries;
  std::string entry;
  // The appended ';' ends the last entry, so "a; b" yields "a" and "b". Runs of separators, or an
  // empty list, add no empty entries.
  for (const char c : list + ';') {
    if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  return entries;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::string port;    // the scheme's own when the URL names none
};

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return parts;
  parts.scheme = AsciiLower(url.substr(0, schemeEnd));
  const std::size_t start = schemeEnd + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::size_t portColon = std::string::npos;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return parts;
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portColon = close + 1;
  } else {
    // An unbracketed host ends at its first ':'; with none, substr takes the whole authority.
    portColon = authority.find(':');
    parts.host = authority.substr(0, portColon);
  }
  parts.host = AsciiLower(parts.host);
  if (portColon != std::string::npos) parts.port = authority.substr(portColon + 1);
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
  return parts;
}

// '*' stands for any run of characters; everything else matches itself
// (callers lower both sides).
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  // On a mismatch the last '*' takes one more text character and matching restarts after it. For
  // example, "*.b.com" against "a.b.com": the star first takes nothing and fails at 'a', then
  // takes "a" and the rest matches.
  std::size_t p = 0, t = 0, starAt = std::string::npos, resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The tick time of each proxy's last failure; a new failure overwrites it.
struct FailedProxies {
  platform::Lock lock;
  std::map<std::string, std::uint32_t> since;
};

// A function-local static, so the map is created at first use.
FailedProxies& Failed() {
  static FailedProxies failed;
  return failed;
}

}  // namespace

std::vector<std::string> ProxiesForScheme(const std::string& list, const std::string& scheme) {
  std::vector<std::string> forAll, forScheme, socks;
  for (const std::string& entry : ListEntries(list)) {
    // An answer a script wrote in its own words: "PROXY host:port; DIRECT".
    const std::string word = AsciiLower(entry);
    // Dropping these words turns "PROXY p:8080; DIRECT" into just "p:8080".
    if (word == "proxy" || word == "direct") continue;
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      forAll.push_back(entry);
      continue;
    }
    const std::string key = AsciiLower(entry.substr(0, equals));
    const std::string proxy = entry.substr(equals + 1);
    if (proxy.empty()) continue;
    if (key == AsciiLower(scheme)) forScheme.push_back(proxy);
    if (key == "socks") socks.push_back(proxy.find("://") == std::string::npos ? "socks4://" + proxy : proxy);
  }
  if (!forScheme.empty()) return forScheme;
  if (!forAll.empty()) return forAll;
  return socks;
}

// "<local>" matches host names with neither a dot nor a colon. An entry with a scheme applies only
// to URLs of that scheme. Others match the host or host:port by wildcard, so "*:8080" catches any
// host on that port.
bool BypassesProxy(const std::string& bypassList, const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  if (parts.host.empty()) return false;
  for (std::string entry : ListEntries(bypassList)) {
    entry = AsciiLower(entry);
    if (entry == "<local>") {
      if (parts.host.find_first_of(".:") == std::string::npos) return true;
      continue;
    }
    const std::size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string::npos) {
      if (entry.substr(0, schemeEnd) != parts.scheme) continue;
      entry.erase(0, schemeEnd + 3);
    }
    if (WildcardMatch(entry, parts.host) || WildcardMatch(entry, parts.host + ":" + parts.port)) return true;
  }
  return false;
}

std::string NoProxyList(const std::string& bypassList) {
  std::string noProxy;
  for (std::string entry : ListEntries(bypassList)) {
    // libcurl's list holds only host or domain names, so entries with a scheme or a port are left
    // out.
    if (entry.find("://") != std::string::npos || entry.find(':') != std::string::npos) continue;
    // "*.example.com" is a domain to libcurl when written ".example.com".
    if (entry.size() > 2 && entry.compare(0, 2, "*.") == 0) entry.erase(0, 1);
    // Other patterns with '*' or '<' are left out; a lone "*" stays, since to libcurl it means
    // every host.
    if (entry != "*" && entry.find_first_of("*<") != std::string::npos) continue;
    if (!noProxy.empty()) noProxy += ',';
    noProxy += entry;
  }
  return noProxy;
}

ProxyRoute ChooseProxyRoute(const std::string& url, const std::optional<platform::UserProxySetting>& setting,
                            const std::function<std::optional<platform::AutoProxyAnswer>()>& askAutoProxy) {
  ProxyRoute route;
  if (!setting) return route;
  const std::string scheme = SplitUrl(url).scheme;
  // A bypass hit in the automatic answer returns a route with no proxies. When askAutoProxy gives
  // no answer, the fixed setting decides.
  if (setting->autoDetect || !setting->autoConfigUrl.empty()) {
    if (const std::optional<platform::AutoProxyAnswer> answer = askAutoProxy()) {
      route.decidedBy = setting->autoConfigUrl.empty() ? "automatic detection" : "configuration script";
      if (BypassesProxy(answer->bypass, url)) return route;
      route.proxies = ProxiesForScheme(answer->proxy, scheme);
      route.noProxy = NoProxyList(answer->bypass);
      return route;
    }
  }
  const std::vector<std::string> proxies = ProxiesForScheme(setting->proxy, scheme);
  // No fixed proxy for this scheme means going directly, with decidedBy left empty.
  if (proxies.empty()) return route;
  if (BypassesProxy(setting->bypass, url)) {
    route.decidedBy = "bypass list";
    return route;
  }
  route.decidedBy = "fixed setting";
  route.proxies = proxies;
  route.noProxy = NoProxyList(setting->bypass);
  return route;
}

ProxyRoute SystemProxyRoute(const std::string& url) {
  struct Known {
    platform::Lock lock;
    std::map<std::string, ProxyRoute> routes;
  };
  static Known known;
  const UrlParts parts = SplitUrl(url);
  const std::string key = parts.scheme + "://" + parts.host + ":" + parts.port;
  {
    platform::LockHold hold(known.lock);
    const auto found = known.routes.find(key);
    if (found != known.routes.end()) return found->second;
  }
  // Asked without the lock: automatic configuration may take seconds, and
  // two threads asking for one host at once get the same answer.
  const std::optional<platform::UserProxySetting> setting = platform::ReadUserProxySetting();
  // The lambda dereferences `setting` only when ChooseProxyRoute calls it, which happens after
  // that function has returned on an empty setting.
  ProxyRoute route = ChooseProxyRoute(url, setting, [&] { return platform::AskAutoProxy(url, *setting); });
  platform::LockHold hold(known.lock);
  // emplace keeps an entry another thread stored meanwhile, so every caller gets the first route
  // stored for the key.
  return known.routes.emplace(key, std::move(route)).first->second;
}

void NoteProxyFailed(const std::string& proxy) {
  FailedProxies& failed = Failed();
  platform::LockHold hold(failed.lock);
  failed.since[proxy] = platform::TickCount();
}

bool ProxyFailedRecently(const std::string& proxy) {
  FailedProxies& failed = Failed();
  platform::LockHold hold(failed.lock);
  const auto found = failed.since.find(proxy);
  // A proxy counts as failed for 300000 ms after its last noted failure; one never noted is always
  // tried.
  return found != failed.since.end() && platform::TickCount() - found->second < kFailedProxyRestMs;
}

}  // namespace http
