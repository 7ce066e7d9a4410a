#include "platform/system_proxy.h"

namespace platform {

// libcurl reads http_proxy, https_proxy and no_proxy itself.
std::optional<UserProxySetting> ReadUserProxySetting() { return std::nullopt; }

std::optional<AutoProxyAnswer> AskAutoProxy(const std::string&, const UserProxySetting&) { return std::nullopt; }

}  // namespace platform
