// Runs one program and prints what it cost as a whole process, measured the
// same way for every program the benchmark compares: wall time from just
// before the start to the end of the wait, its user + system CPU time, and
// its peak resident set.
//
//   timed [--cwd DIR] PROGRAM [ARGS...]   ->   "WALL_S CPU_S MAXRSS_KB"
//
// The program's standard output goes to /dev/null; its standard error stays.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  int first = 1;
  std::string cwd;
  if (argc > 2 && std::strcmp(argv[1], "--cwd") == 0) {
    cwd = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: timed [--cwd DIR] PROGRAM [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[first], &actions, nullptr, argv + first, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "timed: cannot start %s: %s\n", argv[first], std::strerror(rc));
    return 2;
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.6f %.6f %ld\n", wall, cpu, usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "timed: %s ended with status %d\n", argv[first], status);
    return 1;
  }
  return 0;
}
