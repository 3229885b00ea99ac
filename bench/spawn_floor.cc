// spawn_floor - the floor of a copy per file: a plain spawner that starts CHILD once for each
// line of LIST (a file name, passed as the child's one argument, as find -exec passes it), with
// vfork, exec and a wait, and nothing else. Ends with 1 when a child cannot start or fails.
//
//   th_spawn_floor CHILD LIST
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: th_spawn_floor CHILD LIST\n");
    return 2;
  }
  std::FILE* list = std::fopen(argv[2], "r");
  if (list == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<std::string> names;
  char line[4096];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    std::string name = line;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  std::fclose(list);
  for (std::string& name : names) {
    char* child_argv[] = {argv[1], name.data(), nullptr};
    pid_t pid = vfork();
    if (pid == 0) {
      execve(argv[1], child_argv, environ);
      _exit(127);
    }
    int status = 0;
    if (pid < 0) return 1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
