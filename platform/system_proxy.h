#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's proxy setting as Windows reports it (Internet Options), with
// texts in Windows' own forms.
struct UserProxySetting {
  bool autoDetect = false;    // "Automatically detect settings"
  std::string autoConfigUrl;  // "Use automatic configuration script"
  std::string proxy;          // "host:port", or "http=host:port;https=host:port;..."
  std::string bypass;         // ';'-separated exceptions, "<local>" included
};

// The current user's setting; nullopt where the system keeps none (natively,
// where libcurl's environment variables are the setting, or without WinHTTP).
std::optional<UserProxySetting> ReadUserProxySetting();

// What automatic configuration answers for `url`: the setting's script, or
// detection (WPAD) when it is turned on. `proxy` is empty when the answer is
// to go direct. nullopt when there is no answer: nothing is configured or
// found, the script failed, or the system cannot run it.
struct AutoProxyAnswer {
  std::string proxy;   // "host:port;host:port"
  std::string bypass;  // as in UserProxySetting
};
std::optional<AutoProxyAnswer> AskAutoProxy(const std::string& url, const UserProxySetting& setting);

}  // namespace platform
