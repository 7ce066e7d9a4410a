#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy.h"

namespace http {

// How the requests for one URL reach it, by the system's proxy setting.
struct ProxyRoute {
  // The proxies to try in order, as libcurl takes them ("host:port",
  // "socks4://host:port"), before going direct. Empty when the system names
  // none for the URL: the request then sets no proxy option at all.
  std::vector<std::string> proxies;
  // The setting's exceptions in libcurl's form, for redirects to other hosts.
  std::string noProxy;
  // Which setting decided: "configuration script", "automatic detection",
  // "fixed setting", "bypass list", or empty when none did.
  std::string decidedBy;
};

// The proxies a Windows proxy list names for a URL scheme ("http", "https"):
// "host:port" serves every scheme, "http=host:port;https=host:port" each its
// own, "socks=host:port" the schemes without an entry of their own.
std::vector<std::string> ProxiesForScheme(const std::string& list, const std::string& scheme);

// Whether a Windows bypass list exempts the URL's host: entries with '*'
// wildcards, case-insensitive, optionally with a scheme or a port, and
// "<local>" for every host name without a dot.
bool BypassesProxy(const std::string& bypassList, const std::string& url);

// The entries of a bypass list that libcurl's NOPROXY can express.
std::string NoProxyList(const std::string& bypassList);

// The route for `url` from the user's setting. Automatic configuration
// (`askAutoProxy`) is asked only when the setting turns it on; its answer
// decides, and the fixed proxy holds when it gives none.
ProxyRoute ChooseProxyRoute(const std::string& url, const std::optional<platform::UserProxySetting>& setting,
                            const std::function<std::optional<platform::AutoProxyAnswer>()>& askAutoProxy);

// ChooseProxyRoute with this system's setting, asked once per scheme, host
// and port for the life of the process.
ProxyRoute SystemProxyRoute(const std::string& url);

// A proxy that could not be reached or refused is passed over for a few
// minutes, so that only the first request of a run waits for it.
void NoteProxyFailed(const std::string& proxy);
bool ProxyFailedRecently(const std::string& proxy);

}  // namespace http
