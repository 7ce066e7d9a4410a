#include "tools/feed/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace feed {

namespace {

std::size_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

Progress::Progress() : live_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {
  // Only the elapsed time needs the ticker: a single bsdiff may run for
  // minutes without any item starting or finishing.
  if (live_) ticker_ = std::thread([this] { Tick(); });
}

Progress::~Progress() { Stop(); }

void Progress::Phase(std::size_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = 0;
  total_ = total;
  current_.clear();
  phaseShown_ = false;
}

void Progress::Started(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = what;
  // Each phase is shown at least once, however fast it goes.
  DrawLocked(!phaseShown_);
  phaseShown_ = true;
}

void Progress::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  DrawLocked(false);
}

void Progress::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void Progress::DrawLocked(bool force) {
  if (!live_ || stopped_ || current_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  // Thousands of small files would otherwise flood the terminal.
  if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  std::string line = "[" + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                     std::to_string(seconds % 60) + "] " + std::to_string(done_) + "/" + std::to_string(total_) + " " +
                     current_;
  // A line reaching the last column would wrap, and "\r" only returns to the
  // start of the wrapped part.
  const std::size_t width = TerminalWidth();
  if (line.size() >= width) line.resize(width - 1);
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Tick() {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      wake_.wait_for(lock, std::chrono::seconds(1));
      DrawLocked(true);
    }
  } catch (...) {
    // Only the display is lost; the run goes on.
  }
}

}  // namespace feed
