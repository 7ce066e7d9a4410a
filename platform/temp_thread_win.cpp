#include "platform/temp_thread.h"

#include <windows.h>

namespace platform {

struct ThreadEntryAccess {
  // The start routine of every TempThread; returns 0 in every case.
  static DWORD WINAPI ThreadEntry(LPVOID parameter) {
    if (parameter != nullptr) static_cast<TempThread*>(parameter)->Execute();
    return 0;
  }
};

void ThreadTraits::Close(Handle handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

TempThread::~TempThread() {
  threadHandle.Reset();
  stopRequested = 0;
}

bool TempThread::IsIdle() {
  if (!threadHandle.IsValid()) return true;
  DWORD code = 0;
  if (GetExitCodeThread(reinterpret_cast<HANDLE>(threadHandle.Get()), &code) && code == STILL_ACTIVE) return false;
  threadHandle.Reset();
  stopRequested = 0;
  return true;
}

bool TempThread::Start() {
  HANDLE h = CreateThread(nullptr, 0, &ThreadEntryAccess::ThreadEntry, this, 0, nullptr);
  threadHandle.Reset(reinterpret_cast<ThreadTraits::Handle>(h));
  return h != nullptr;
}

void TempThread::WaitWhileRunning(std::uint32_t milliseconds) {
  // The handle is signalled once the thread has exited, which IsIdle() then sees.
  if (threadHandle.IsValid()) WaitForSingleObject(reinterpret_cast<HANDLE>(threadHandle.Get()), milliseconds);
}

void TempThread::Join() {
  if (!threadHandle.IsValid()) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(threadHandle.Get()), INFINITE);
  threadHandle.Reset();
  stopRequested = 0;
}

unsigned ProcessorCount() {
  // Those the process may run on (its affinity), not all the machine has.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

}  // namespace platform
