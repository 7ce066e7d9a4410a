#include "tools/feed/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace feed {

bool RunProgram(const std::vector<std::string>& argv, const std::string& workDir, std::string* error) {
  // The program's output goes to a temporary file, shown only on failure.
  // Close-on-exec: programs started at the same time by other threads must
  // not inherit it (dup2 in the child clears the flag on 1 and 2).
  char outputPath[] = "/tmp/tovrel-feed-XXXXXX";
  const int outputFd = mkostemp(outputPath, O_CLOEXEC);
  if (outputFd < 0) {
    *error = "cannot create a temporary file";
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);

  bool ok = false;
  if (spawned != 0) {
    *error = "cannot start " + argv[0];
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
      std::ifstream in(outputPath);
      std::ostringstream text;
      text << in.rdbuf();
      *error = argv[0] + " failed:\n" + text.str();
    }
  }
  std::remove(outputPath);
  return ok;
}

}  // namespace feed
