#!/usr/bin/python3
# noanswer.py OUT [TEXT=KEYS]... -- PROGRAM [ARGS...]
#
# Runs PROGRAM on a pseudo-terminal of 80x25 whose other end is this script: a terminal that
# shows nothing and, like a serial line to a terminal that does not know the request, never
# answers the cursor-position request. Every byte the program writes to the terminal is
# kept in OUT. Each time TEXT appears in what the program wrote since the last answer,
# KEYS are typed. Exits with the program's status (128 + N when signal N ended it); a
# program that writes nothing for 20 seconds is ended with SIGKILL.
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios

def main():
    args = sys.argv[1:]
    split = args.index("--")
    out_path, rules, command = args[0], args[1:split], args[split + 1:]
    answers = [rule.split("=", 1) for rule in rules]
    pid, master = pty.fork()
    if pid == 0:
        for number in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT):
            signal.signal(number, signal.SIG_DFL)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execvp(command[0], command)
    seen = b""
    unanswered = b""
    with open(out_path, "wb") as out:
        while True:
            ready, _, _ = select.select([master], [], [], 20)
            if not ready:
                # The program waits for something no rule types: it is ended, and the
                # status says so.
                os.kill(pid, signal.SIGKILL)
                break
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if not data:
                break
            out.write(data)
            seen += data
            unanswered += data
            for text, keys in answers:
                if text.encode() in unanswered:
                    unanswered = unanswered.split(text.encode(), 1)[1]
                    os.write(master, keys.encode())
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))

main()
