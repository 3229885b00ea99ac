// musl-probe.cc - the smallest C++ program that uses what the interpreter uses: a static
// table, a struct with a constructor, a global object built before main, a loop over a
// buffer, open, write and close. Configure builds and runs it against the small C library;
// it prints "probe ok" and exits 0 when everything worked.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr char PROBE_TABLE[] = {'p', 'r', 'o', 'b', 'e', ' ', 'o', 'k', '\n'};

struct ProbeBuffer {
  char text[64];
  unsigned length;
  ProbeBuffer() : length(0) { text[0] = '\0'; }
  void add(const char* part, unsigned n) {
    for (unsigned i = 0; i < n && length + 1 < sizeof text; ++i) text[length++] = part[i];
    text[length] = '\0';
  }
};

// Built before main: the C library must run the constructors of the program's globals.
ProbeBuffer probe_global;
int probe_started = 0;

struct ProbeStart {
  ProbeStart() { probe_started = 1; }
};
ProbeStart probe_start;

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  if (probe_started != 1) return 3;
  probe_global.add(PROBE_TABLE, sizeof PROBE_TABLE);

  // A file the C library opens, fills and reads back: /dev/null takes the text and gives
  // nothing back, so this needs no scratch folder.
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return 4;
  if (write(fd, probe_global.text, probe_global.length) != static_cast<ssize_t>(probe_global.length)) return 5;
  char back[8];
  if (read(fd, back, sizeof back) != 0) return 6;
  close(fd);

  // A loop over the buffer that the compiler may turn into a library call or vector code.
  unsigned sum = 0;
  for (unsigned i = 0; i < probe_global.length; ++i) sum += static_cast<unsigned char>(probe_global.text[i]);
  if (sum == 0 || strlen(probe_global.text) != probe_global.length) return 7;

  // A second argument asks for silence, so start-up can be timed on its own.
  if (argc > 1) return 0;
  return write(1, probe_global.text, probe_global.length) == static_cast<ssize_t>(probe_global.length) ? 0 : 8;
}
