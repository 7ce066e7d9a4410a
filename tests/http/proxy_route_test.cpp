/*
 * Checks the helpers that turn a user's proxy setting into the proxies used for one URL.
 * ProxiesForScheme reads a semicolon-separated list, either plain or per scheme. BypassesProxy
 * matches a URL against a bypass list, and NoProxyList turns that list into a comma-separated form
 * for libcurl. ChooseProxyRoute combines the setting with an automatic-configuration query into a
 * final proxy list and the name of what decided it. All four work on strings only; the automatic
 * query is a callable the test supplies, so no system lookup takes place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/proxy_route.h"

namespace http {
namespace {

using Proxies = std::vector<std::string>;

TEST(ProxyRoute, ProxiesOfAWindowsListForEachScheme) {
  struct Case {
    std::string list;
    std::string scheme;
    Proxies proxies;
  };
  const Case cases[] = {
      {"proxy:8080", "http", {"proxy:8080"}},
      {"proxy:8080", "https", {"proxy:8080"}},
      {"http=web:80;https=secure:443", "http", {"web:80"}},
      {"http=web:80;https=secure:443", "https", {"secure:443"}},
      {"HTTP=web:80", "http", {"web:80"}},
      {"http=web:80", "https", {}},
      {"http=web:80;socks=sock:1080", "https", {"socks4://sock:1080"}},
      {"a:1; b:2", "http", {"a:1", "b:2"}},
      {"http://proxy:3128", "https", {"http://proxy:3128"}},
      {"alice:secret@proxy:3128", "http", {"alice:secret@proxy:3128"}},
      {"http=;https=x:1", "http", {}},
      {"", "http", {}},
      {"PROXY a:1; DIRECT", "http", {"a:1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxiesForScheme(c.list, c.scheme), c.proxies) << c.list << " for " << c.scheme;
  }
}

TEST(ProxyRoute, BypassListLikeInternetOptions) {
  struct Case {
    std::string bypass;
    std::string url;
    bool bypassed;
  };
  // <local> covers only host names without a dot, so a dotted IP address is not local. Wildcards
  // and names compare in any case, a pattern without a port matches every port while one with a
  // port requires it, and a pattern with a scheme matches only that scheme. Entries may be split
  // by semicolons or commas, empty entries match nothing, and the user part of a URL is ignored.
  const Case cases[] = {
      {"<local>", "http://intranet/updates/", true},
      {"<local>", "http://updates.example.com/", false},
      {"<local>", "http://127.0.0.1:8080/", false},
      {"*.example.com", "http://updates.example.com/x", true},
      {"*.example.com", "http://example.com/x", false},
      {"*.EXAMPLE.com", "https://Updates.Example.COM/x", true},
      {"updates.example.com", "http://updates.example.com:8080/x", true},
      {"updates.example.com:8080", "http://updates.example.com:8080/x", true},
      {"updates.example.com:8080", "http://updates.example.com/x", false},
      {"10.*", "http://10.1.2.3/", true},
      {"https://updates.example.com", "http://updates.example.com/", false},
      {"https://updates.example.com", "https://updates.example.com/", true},
      {"a.test; b.test,c.test", "http://c.test/", true},
      {"a.test;;", "http://b.test/", false},
      {"*", "http://anything/", true},
      {"example.com", "http://user@example.com/x", true},
      {"", "http://example.com/", false},
      {"<local>", "not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(BypassesProxy(c.bypass, c.url), c.bypassed) << c.bypass << " " << c.url;
}

TEST(ProxyRoute, NoProxyKeepsWhatLibcurlCanExpress) {
  // Only plain host names and leading-star suffixes are kept, the star removed; <local>, other
  // wildcards, ports and schemes are left out, and a lone * passes through as it is.
  EXPECT_EQ(NoProxyList("*.example.com;intranet;<local>;10.*;host:8080;https://x.test"), ".example.com,intranet");
  EXPECT_EQ(NoProxyList("*"), "*");
  EXPECT_EQ(NoProxyList(""), "");
}

TEST(ProxyRoute, AutomaticConfigurationDecidesAndTheFixedProxyStandsIn) {
  platform::UserProxySetting fixed;
  fixed.proxy = "proxy:3128";
  fixed.bypass = "*.lan";
  platform::UserProxySetting script = fixed;
  script.autoConfigUrl = "http://wpad.lan/proxy.pac";
  platform::UserProxySetting detect = fixed;
  detect.autoDetect = true;
  // Wraps a fixed result in a callable, the form ChooseProxyRoute takes for the automatic query.
  const auto answer = [](std::optional<platform::AutoProxyAnswer> a) { return [a] { return a; }; };
  const std::optional<platform::AutoProxyAnswer> none;
  // Used where the setting enables neither a script nor detection: any call fails the test,
  // proving the query is skipped.
  const auto never = []() -> std::optional<platform::AutoProxyAnswer> {
    ADD_FAILURE() << "automatic configuration asked although it is off";
    return std::nullopt;
  };

  struct Case {
    const char* what;
    std::optional<platform::UserProxySetting> setting;
    std::function<std::optional<platform::AutoProxyAnswer>()> ask;
    std::string url;
    Proxies proxies;
    std::string decidedBy;
  };
  // The fixed proxy is used when automatic configuration is off or finds nothing, and its bypass
  // list applies only on that path. A script answer is final even when empty, which means direct.
  // Detection's answer carries its own bypass entry, which sends feed.test direct. A setting with
  // no strings whose query finds nothing gives a direct route with an empty decider.
  const Case cases[] = {
      {"no setting", std::nullopt, never, "http://feed.test/", {}, ""},
      {"fixed", fixed, never, "http://feed.test/", {"proxy:3128"}, "fixed setting"},
      {"fixed, bypassed", fixed, never, "http://box.lan/", {}, "bypass list"},
      {"script answers", script, answer(platform::AutoProxyAnswer{"p1:80;p2:80", ""}), "http://feed.test/",
       {"p1:80", "p2:80"}, "configuration script"},
      {"script says direct", script, answer(platform::AutoProxyAnswer{"", ""}), "http://feed.test/", {},
       "configuration script"},
      {"script fails", script, answer(none), "http://feed.test/", {"proxy:3128"}, "fixed setting"},
      {"detection answers", detect, answer(platform::AutoProxyAnswer{"wpad:8080", "feed.test"}), "http://x.test/",
       {"wpad:8080"}, "automatic detection"},
      {"detection's own bypass", detect, answer(platform::AutoProxyAnswer{"wpad:8080", "feed.test"}),
       "http://feed.test/", {}, "automatic detection"},
      {"nothing found", platform::UserProxySetting{true, "", "", ""}, answer(none), "http://feed.test/", {}, ""},
  };
  for (const Case& c : cases) {
    const ProxyRoute route = ChooseProxyRoute(c.url, c.setting, c.ask);
    EXPECT_EQ(route.proxies, c.proxies) << c.what;
    EXPECT_EQ(route.decidedBy, c.decidedBy) << c.what;
  }
}

}  // namespace
}  // namespace http
