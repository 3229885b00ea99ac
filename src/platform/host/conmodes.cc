// conmodes.cc - the terminal's normal and key modes, and putting the normal ones back.
#include <csignal>

#include <termios.h>
#include <unistd.h>

#include "platform/con.h"
#include "platform/host/conmodes.h"

namespace host {

namespace {

termios normal_modes;
termios key_modes;
volatile std::sig_atomic_t modes_saved = 0;
volatile std::sig_atomic_t current_mode = MODE_NORMAL;
volatile std::sig_atomic_t mode_before_restore = MODE_NORMAL;

}  // namespace

void modes_start() {
  if (tcgetattr(STDIN_FILENO, &normal_modes) != 0) return;
  key_modes = normal_modes;
  key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  key_modes.c_lflag |= ISIG;
  key_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter gives 13
  // A read returns as soon as one byte is there, with no timer of the terminal's own; time limits
  // come from poll in read_input.
  key_modes.c_cc[VMIN] = 1;
  key_modes.c_cc[VTIME] = 0;
  current_mode = MODE_NORMAL;
  // Set last, since set_mode and con_restore take it as proof that normal_modes is filled in.
  modes_saved = 1;
}

void set_mode(TermMode mode) {
  if (modes_saved == 0 || current_mode == mode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, mode == MODE_KEYS ? &key_modes : &normal_modes);
  current_mode = mode;
}

int end_of_input_key() {
  if (modes_saved == 0 || normal_modes.c_cc[VEOF] == _POSIX_VDISABLE) return -1;
  return normal_modes.c_cc[VEOF];
}

}  // namespace host

using host::current_mode;
using host::MODE_KEYS;
using host::MODE_NORMAL;
using host::mode_before_restore;
using host::modes_saved;
using host::normal_modes;
using host::set_mode;

void con_restore() {
  // Noted before the switch, so con_resume can tell whether key modes were on. A second
  // con_restore with no resume between notes MODE_NORMAL, and con_resume then does nothing.
  mode_before_restore = current_mode;
  if (modes_saved != 0 && current_mode != MODE_NORMAL) {
    tcsetattr(STDIN_FILENO, TCSANOW, &normal_modes);
    current_mode = MODE_NORMAL;
  }
}

void con_resume() {
  if (mode_before_restore == MODE_KEYS) set_mode(MODE_KEYS);
}
