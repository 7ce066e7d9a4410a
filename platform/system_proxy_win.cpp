#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <string>

#include "platform/scoped_handle.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

// WinHTTP is loaded when a proxy is first asked for, so that the starter
// imports nothing more and still starts where the library is missing.
using GetIEProxyConfigFn = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
using OpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using SetTimeoutsFn = BOOL(WINAPI*)(HINTERNET, int, int, int, int);
using GetProxyForUrlFn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle module) { FreeLibrary(module); }
};

// A text WinHTTP allocated with GlobalAlloc, freed on every path.
struct GlobalTextTraits {
  using Handle = LPWSTR;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle text) { GlobalFree(text); }
};
using GlobalText = ScopedHandle<GlobalTextTraits>;

std::string Utf8Of(const GlobalText& text) {
  return text.IsValid() ? Utf8FromWide(text.Get(), std::wcslen(text.Get())) : std::string();
}

// Every time-out of fetching a configuration script: a missing or silent
// server must not hold the update for long.
constexpr int kScriptTimeoutMs = 10000;

class WinHttp {
 public:
  WinHttp() {
    // From the system folder only, never from the starter's own.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    module_.Reset(LoadLibraryW((std::wstring(folder, length) + L"\\winhttp.dll").c_str()));
    if (!module_.IsValid()) return;
    getIEProxyConfig_ = Function<GetIEProxyConfigFn>("WinHttpGetIEProxyConfigForCurrentUser");
    open_ = Function<OpenFn>("WinHttpOpen");
    setTimeouts_ = Function<SetTimeoutsFn>("WinHttpSetTimeouts");
    getProxyForUrl_ = Function<GetProxyForUrlFn>("WinHttpGetProxyForUrl");
    close_ = Function<CloseHandleFn>("WinHttpCloseHandle");
  }

  std::optional<UserProxySetting> UserSetting() const {
    if (getIEProxyConfig_ == nullptr) return std::nullopt;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!getIEProxyConfig_(&config)) return std::nullopt;
    const GlobalText autoConfigUrl(config.lpszAutoConfigUrl);
    const GlobalText proxy(config.lpszProxy);
    const GlobalText bypass(config.lpszProxyBypass);
    UserProxySetting setting;
    setting.autoDetect = config.fAutoDetect != FALSE;
    setting.autoConfigUrl = Utf8Of(autoConfigUrl);
    setting.proxy = Utf8Of(proxy);
    setting.bypass = Utf8Of(bypass);
    return setting;
  }

  std::optional<AutoProxyAnswer> AutoAnswer(const std::string& url, const UserProxySetting& setting) const {
    if (open_ == nullptr || getProxyForUrl_ == nullptr || close_ == nullptr) return std::nullopt;
    const std::wstring scriptUrl = WideFromUtf8(setting.autoConfigUrl);
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (setting.autoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!scriptUrl.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    if (options.dwFlags == 0) return std::nullopt;
    const std::wstring wideUrl = WideFromUtf8(url);
    if (wideUrl.empty()) return std::nullopt;

    const Session session(*this, open_(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.handle == nullptr) return std::nullopt;
    if (setTimeouts_ != nullptr) {
      (void)setTimeouts_(session.handle, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs);
    }
    WINHTTP_PROXY_INFO info = {};
    BOOL found = getProxyForUrl_(session.handle, wideUrl.c_str(), &options, &info);
    // Credentials are offered to the script's server only when it asks.
    if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
      options.fAutoLogonIfChallenged = TRUE;
      found = getProxyForUrl_(session.handle, wideUrl.c_str(), &options, &info);
    }
    if (!found) return std::nullopt;
    const GlobalText proxy(info.lpszProxy);
    const GlobalText bypass(info.lpszProxyBypass);
    AutoProxyAnswer answer;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      answer.proxy = Utf8Of(proxy);
      answer.bypass = Utf8Of(bypass);
    }
    return answer;
  }

 private:
  struct Session {
    Session(const WinHttp& library, HINTERNET opened) : winHttp(library), handle(opened) {}
    ~Session() {
      if (handle != nullptr) winHttp.close_(handle);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    const WinHttp& winHttp;
    HINTERNET handle;
  };

  template <class Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_.Get(), name)));
  }

  ScopedHandle<ModuleTraits> module_;
  GetIEProxyConfigFn getIEProxyConfig_ = nullptr;
  OpenFn open_ = nullptr;
  SetTimeoutsFn setTimeouts_ = nullptr;
  GetProxyForUrlFn getProxyForUrl_ = nullptr;
  CloseHandleFn close_ = nullptr;
};

// Loaded once and kept until the process ends: automatic detection may leave
// threads of WinHTTP's own running, and the library must not be unloaded
// under them, not even by static destruction at exit.
const WinHttp& Library() {
  static const WinHttp* const library = new WinHttp();
  return *library;
}

}  // namespace

std::optional<UserProxySetting> ReadUserProxySetting() { return Library().UserSetting(); }

std::optional<AutoProxyAnswer> AskAutoProxy(const std::string& url, const UserProxySetting& setting) {
  return Library().AutoAnswer(url, setting);
}

}  // namespace platform
