#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test_support {

// A fresh directory named after the running test that is the current
// directory while the object lives (the engine works relative to it, as
// the starter does in its installation directory).
class CurrentWorkDir {
 public:
  explicit CurrentWorkDir(const std::string& prefix)
      : previous_(std::filesystem::current_path()),
        dir_(std::filesystem::temp_directory_path() /
             (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~CurrentWorkDir() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  CurrentWorkDir(const CurrentWorkDir&) = delete;
  CurrentWorkDir& operator=(const CurrentWorkDir&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace test_support
