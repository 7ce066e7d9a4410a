/*
 * Runs tasks in their listed order on the calling thread plus helper threads, each looping in
 * Runner::Work. Take hands out the next index under the mutex, and Done gives back the task's
 * memory and records any failure. Each Done wakes the waiting threads. After all threads join,
 * Result reports the failure of the lowest-indexed task, or else a broken worker.
 */
#include "tools/feed/parallel.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace feed {

namespace {

class Runner {
 public:
  Runner(const std::vector<Task>& tasks, std::uint64_t memoryBudget)
      : tasks_(tasks), budget_(memoryBudget), errors_(tasks.size()) {}

  // A thread's whole life: nothing may escape it, or the process ends.
  void Work() noexcept {
    try {
      std::size_t index = 0;
      while (Take(&index)) {
        std::string error;
        bool ok = false;
        try {
          ok = tasks_[index].run(&error);
        } catch (const std::exception& e) {
          error = e.what();
        } catch (...) {
          error = "an unknown failure";
        }
        Done(index, ok, error);
      }
    } catch (...) {
      // Only the locking itself can land here; the run must not pass.
      broken_ = true;
    }
  }

  bool Result(std::string* error) const {
    for (const std::string& text : errors_) {
      if (!text.empty()) {
        *error = text;
        return false;
      }
    }
    if (broken_) {
      *error = "a worker thread failed";
      return false;
    }
    return true;
  }

 private:
  bool Take(std::size_t* index) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] {
      // A task larger than the whole budget still starts once running_ is 0, so the run never
      // stalls. For example, with an 8 GB budget, a 10 GB task waits until every other task has
      // finished.
      return failed_ || next_ >= tasks_.size() || running_ == 0 || inUse_ + tasks_[next_].memory <= budget_;
    });
    // Once failed_ is set, waiting threads leave as well, so no task left untaken ever starts.
    if (failed_ || next_ >= tasks_.size()) return false;
    *index = next_++;
    ++running_;
    inUse_ += tasks_[*index].memory;
    return true;
  }

  void Done(std::size_t index, bool ok, const std::string& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      inUse_ -= tasks_[index].memory;
      if (!ok) {
        failed_ = true;
        // Result skips empty texts, so an empty message needs this fallback to count as a failure.
        errors_[index] = error.empty() ? "a task failed without saying why" : error;
      }
    }
    freed_.notify_all();
  }

  const std::vector<Task>& tasks_;
  const std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::uint64_t inUse_ = 0;
  bool failed_ = false;
  std::vector<std::string> errors_;
  std::atomic<bool> broken_{false};
};

}  // namespace

bool RunTasks(const std::vector<Task>& tasks, unsigned threads, std::uint64_t memoryBudget, std::string* error) {
  Runner runner(tasks, memoryBudget);
  std::vector<std::thread> helpers;
  helpers.reserve(threads);
  // i starts at 1 because the calling thread is itself a worker. With 4 threads and 2 tasks, only
  // one helper starts.
  for (unsigned i = 1; i < threads && i < tasks.size(); ++i) {
    try {
      helpers.emplace_back([&runner] { runner.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for still finish the work
    }
  }
  runner.Work();
  for (std::thread& helper : helpers) helper.join();
  return runner.Result(error);
}

}  // namespace feed
