/*
 * Prints the user's system proxy setting and the route a request for the URL would take. When the
 * system reports no setting, it lists whichever libcurl proxy environment variables are set and
 * stops. Otherwise it prints the four setting fields and hands the URL and setting to
 * http::ChooseProxyRoute. It also passes a callback that asks platform::AskAutoProxy and prints
 * that answer each time it is invoked. The chosen proxies are printed in order, ending in "direct"
 * and, if given, the reason the route was decided by.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "http/proxy_route.h"
#include "platform/system_proxy.h"
#include "tools/commands.h"

namespace tools {

// Prints the user's proxy setting as the system reports it and the route a
// request for URL takes, the same way the starter decides it.
int ProxyCommand(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: tovrel-tool proxy URL\n");
    return 1;
  }
  const std::string url = argv[0];
  const std::optional<platform::UserProxySetting> setting = platform::ReadUserProxySetting();
  if (!setting) {
    std::printf("setting: none from the system; libcurl's environment applies\n");
    // Only variables that are set are printed; uppercase HTTP_PROXY is not among them, as libcurl
    // reads that one only in lowercase.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
      if (const char* value = std::getenv(name)) std::printf("environment: %s=%s\n", name, value);
    }
    std::printf("route: as libcurl's environment decides, no proxy option set\n");
    return 0;
  }
  std::printf("setting: automatic detection %s\n", setting->autoDetect ? "on" : "off");
  std::printf("setting: configuration script %s\n",
              setting->autoConfigUrl.empty() ? "none" : setting->autoConfigUrl.c_str());
  std::printf("setting: proxy %s\n", setting->proxy.empty() ? "none" : setting->proxy.c_str());
  std::printf("setting: bypass %s\n", setting->bypass.empty() ? "none" : setting->bypass.c_str());
  // The lambda captures url and setting by reference. An empty proxy in the answer is printed as
  // "direct".
  const http::ProxyRoute route = http::ChooseProxyRoute(url, setting, [&]() -> std::optional<platform::AutoProxyAnswer> {
    std::optional<platform::AutoProxyAnswer> answer = platform::AskAutoProxy(url, *setting);
    if (!answer) {
      std::printf("automatic configuration: no answer\n");
    } else {
      std::printf("automatic configuration: %s\n", answer->proxy.empty() ? "direct" : answer->proxy.c_str());
    }
    return answer;
  });
  std::string line;
  // With proxies {"a:8080", "b:3128"} and decidedBy "pac", this prints "route: a:8080, then
  // b:3128, then direct (pac)". With no proxies it prints "route: direct, no proxy option set".
  for (const std::string& proxy : route.proxies) line += proxy + ", then ";
  std::printf("route: %s%s%s\n", line.c_str(), route.proxies.empty() ? "direct, no proxy option set" : "direct",
              route.decidedBy.empty() ? "" : (" (" + route.decidedBy + ")").c_str());
  return 0;
}

}  // namespace tools
