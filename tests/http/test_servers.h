#pragma once

#include <cstdint>
#include <string>

// The peers the HTTP tests talk to, started by CTest before them (servers.sh):
// nginx serving servers/www/files, and our fault-injecting server. Paths are
// relative to the test's working directory, so they hold under Wine too.
namespace http_test {

// "http://127.0.0.1:PORT" + path; the port comes from the servers' files.
std::string NginxUrl(const std::string& path);
std::string FaultUrl(const std::string& path);

// The bytes of a file nginx serves from servers/www/files.
std::string ServedFile(const std::string& name);

// Bytes [start, end) of the fault server's generated files.
std::string Pattern(std::uint32_t start, std::uint32_t end);

// One line per request nginx answered: "METHOD TARGET PROTOCOL STATUS".
std::string NginxRequests();

// The Range headers the fault server received for `id`, one per line.
std::string RangesSeen(const std::string& id);

// An empty directory for the current test, with a trailing "/".
std::string FreshWorkDir();

bool FileExists(const std::string& path);

}  // namespace http_test
