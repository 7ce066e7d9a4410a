#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/whole_file.h"

namespace fuzz {

// A private directory for one fuzzing process, in memory where possible.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = base + "/tovrel-fuzz-" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
  }();
  return dir;
}

inline std::string WriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = WorkDir() + "/" + name;
  test_support::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data), size));
  return path;
}

// Makes the directory `name` inside WorkDir (one level) and returns its path.
inline std::string MakeDir(const std::string& name) {
  const std::string path = WorkDir() + "/" + name;
  mkdir(path.c_str(), 0700);
  return path;
}

}  // namespace fuzz
