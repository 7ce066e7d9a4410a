// hold-file: another program holding a file without sharing it, as a virus
// scanner or an indexer does, for the tests of updates that meet such a file.
//
//   hold-file PATH HOLD_MS TRIGGER MARKER
//
// Writes MARKER.ready, waits until the file TRIGGER exists, opens PATH for
// reading with no sharing at all, writes MARKER.held, keeps the handle for
// HOLD_MS milliseconds (0 or less: until the file MARKER.release exists),
// closes it and writes MARKER.released. Every wait is bounded. Exit 0 when
// the file was held and released as asked, 1 on bad arguments, 2 when
// TRIGGER never came, 3 when PATH could not be opened, 4 when the release
// never came (the file is released all the same).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Long enough for a slow run under Wine, short enough that a test that lost
// track of this program does not leave it behind for long.
constexpr DWORD kWaitLimitMs = 120000;
// A file being written or checked by its owner just then is tried again
// for this long.
constexpr DWORD kOpenLimitMs = 5000;
constexpr DWORD kPollMs = 10;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (IsValid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls `done` until it holds or `limitMs` has passed (GetTickCount wraps;
// the unsigned difference does not mind).
template <typename Done>
bool WaitFor(Done done, DWORD limitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= limitMs) return false;
    Sleep(kPollMs);
  }
}

bool WriteMarker(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    std::fwprintf(stderr, L"hold-file: cannot write %ls (error %lu)\n", path.c_str(), GetLastError());
    return false;
  }
  return true;
}

}  // namespace

// The entry -municode links to; the headers do not declare it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fwprintf(stderr, L"usage: hold-file PATH HOLD_MS TRIGGER MARKER\n");
    return 1;
  }
  const std::wstring path = argv[1];
  wchar_t* end = nullptr;
  const long holdMs = std::wcstol(argv[2], &end, 10);
  if (end == argv[2] || *end != L'\0') {
    std::fwprintf(stderr, L"hold-file: HOLD_MS is not a number: %ls\n", argv[2]);
    return 1;
  }
  const std::wstring trigger = argv[3];
  const std::wstring marker = argv[4];

  if (!WriteMarker(marker + L".ready")) return 1;
  if (!WaitFor([&] { return Exists(trigger); }, kWaitLimitMs)) {
    std::fwprintf(stderr, L"hold-file: %ls never appeared\n", trigger.c_str());
    return 2;
  }
  HANDLE opened = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  WaitFor(
      [&] {
        opened = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        return opened != INVALID_HANDLE_VALUE;
      },
      kOpenLimitMs);
  Handle held(opened);
  if (!held.IsValid()) {
    std::fwprintf(stderr, L"hold-file: cannot open %ls (error %lu)\n", path.c_str(), error);
    return 3;
  }
  if (!WriteMarker(marker + L".held")) return 1;

  bool releasedOnTime = true;
  if (holdMs > 0) {
    Sleep(static_cast<DWORD>(holdMs) < kWaitLimitMs ? static_cast<DWORD>(holdMs) : kWaitLimitMs);
  } else {
    const std::wstring release = marker + L".release";
    releasedOnTime = WaitFor([&] { return Exists(release); }, kWaitLimitMs);
    if (!releasedOnTime) std::fwprintf(stderr, L"hold-file: %ls never appeared\n", release.c_str());
  }
  held.Close();
  if (!WriteMarker(marker + L".released")) return 1;
  return releasedOnTime ? 0 : 4;
}
