#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test_support {

// A fresh directory named after the running test (`prefix` + test name),
// removed with everything in it when the object goes.
class TestDir {
 public:
  explicit TestDir(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    RemoveAll(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() { RemoveAll(path_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  // A file a test left read-only must not stop the clean-up (on Windows a
  // read-only file cannot be deleted).
  static void RemoveAll(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ec);
  }

  std::filesystem::path path_;
};

// A TestDir that is the current directory while the object lives (the
// engine works relative to it, as the starter does in its installation
// directory).
class CurrentWorkDir {
 public:
  explicit CurrentWorkDir(const std::string& prefix) : previous_(std::filesystem::current_path()), dir_(prefix) {
    std::filesystem::current_path(dir_.path());
  }
  ~CurrentWorkDir() { std::filesystem::current_path(previous_); }
  CurrentWorkDir(const CurrentWorkDir&) = delete;
  CurrentWorkDir& operator=(const CurrentWorkDir&) = delete;

 private:
  std::filesystem::path previous_;
  TestDir dir_;
};

}  // namespace test_support
