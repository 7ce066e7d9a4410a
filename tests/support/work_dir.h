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
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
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
