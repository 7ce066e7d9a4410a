/*
 * Helpers the HTTP tests use to reach the local peer servers and check what those servers saw, all
 * through paths under servers/ in the working directory. Each URL rereads its port file, so a test
 * that runs without the servers records a readable failure instead of crashing. Pattern rebuilds
 * the fault server's generated bytes for any range. NginxRequests reshapes the access log, and
 * RangesSeen asks the fault server itself over HttpGetFile. FreshWorkDir names a directory after
 * the running gtest test, so it must be called from inside a test body.
 */
#include "tests/http/test_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/http_get_file.h"
#include "tests/support/whole_file.h"

namespace http_test {
namespace {

using test_support::ReadWholeFile;

const char kServers[] = "servers/";

std::string Port(const std::string& name) {
  std::ifstream in(std::string(kServers) + name);
  std::string port;
  in >> port;
  EXPECT_FALSE(port.empty()) << "no " << name << ": the servers were not started (ctest starts them)";
  return port;
}

}  // namespace

std::string NginxUrl(const std::string& path) { return "http://127.0.0.1:" + Port("nginx.port") + path; }
std::string FaultUrl(const std::string& path) { return "http://127.0.0.1:" + Port("fault.port") + path; }

std::string ServedFile(const std::string& name) { return ReadWholeFile(std::string(kServers) + "www/files/" + name); }

std::string Pattern(std::uint32_t start, std::uint32_t end) {
  std::string bytes;
  for (std::uint32_t i = start; i < end; ++i) {
    // The shift binds tighter than the mask, so each byte is bits 13 to 20 of the product taken
    // modulo 2^32. A byte depends only on its own index, so Pattern(10, 20) equals the last ten
    // bytes of Pattern(0, 20), and an end at or before start gives an empty string.
    bytes += static_cast<char>(static_cast<std::uint32_t>(i * 2654435761u) >> 13 & 0xFF);
  }
  return bytes;
}

std::string NginxRequests() {
  // Logged as "URI STATUS BYTES METHOD TARGET PROTOCOL".
  std::istringstream log(ReadWholeFile(std::string(kServers) + "access.log"));
  std::string result;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string uri, status, bytes, request;
    fields >> uri >> status >> bytes;
    // Skips the three leading fields and keeps the rest of the line as the request, so a line
    // yields, for example, "GET /a.bin HTTP/1.1 206".
    std::getline(fields >> std::ws, request);
    result += request + " " + status + "\n";
  }
  return result;
}

std::string RangesSeen(const std::string& id) {
  http::HttpGetFile get(FaultUrl("/ranges/" + id));
  const unsigned char* text = get.Get(nullptr, 0);
  // A null result gives an empty string, so a failed request reads the same as no ranges received.
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), get.dataSize);
}

std::string FreshWorkDir() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir = std::string("work/") + test->test_suite_name() + "." + test->name();
  std::string plain;
  // The slash of "work/" is met when plain holds four characters, so it is kept. Every later '/'
  // becomes '_', which turns "work/Suite/0.Name/1" into the single directory
  // "work/Suite_0.Name_1".
  for (char c : dir) plain += (c == '/' && plain.size() > 4) ? '_' : c;  // parameterized names hold "/"
  // Clears what an earlier run of the same test left before recreating the directory empty.
  std::filesystem::remove_all(plain);
  std::filesystem::create_directories(plain);
  return plain + "/";
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace http_test
