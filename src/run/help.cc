// help.cc - the five help pages shown when the program is started without arguments.
//
// Only the first page starts on a cleared screen; each page ends with a pause that takes
// exactly one key code, so a key that gives two codes answers two pauses.

#include "platform/con.h"
#include "platform/os.h"
#include "run/run.h"

namespace {

void pause_for_key() {
  con_print("PRESS ANY KEY TO CONTINUE:\n");
  con_getch();  // the end of input counts as a key
}

}  // namespace

void show_help() {
  con_clear();
  con_print("\n");
  print_banner();
  con_print("\n");
  con_print("Example : TREEHAUL [options] file mask .... \n");
  con_print(" TREEHAUL will search for file(s) and copy the file(s) \n");
  con_print(" to the destination you will give to the utility.\n");
  con_print(" TREEHAUL can also search for file(s) on more then one\n");
  con_print(" drive at a time .\n");
  pause_for_key();

  con_print("OPTIONS\n");
  con_print("-P or -p        The utility will prompt you on each file.\n");
  con_print("-O destination  This tells the utility where to copy the\n");
  con_print("                files to.(the destination)\n");
  pause_for_key();

  con_print("EXAMPLE # 1\n");
  con_print("TREEHAUL -O B:\\ A:\\*.EXE C:\\*.EXE\n");
  con_print(" Example # 1 tells TREEHAUL to copy all *.exe file(s) from\n");
  con_print("             drive a: and drive c: to drive b:.\n\n");
  con_print("EXAMPLE # 2\n");
  con_print("TREEHAUL -P -O B:\\ A:\\*.EXE C:\\*.EXE\n");
  con_print(" Example # 2 tells TREEHAUL to copy all *.exe file(s) from\n");
  con_print("             drive a: and drive c: to drive b:. \n");
  con_print("             The utility will prompt you to confirm the copy\n");
  con_print("             of each file one at a time.\n");
  pause_for_key();

  con_print("EXAMPLE # 3\n");
  con_print("TREEHAUL -P A:\\*.EXE C:\\DOS\\*.COM\n");
  con_print(" Example # 3 tells TREEHAUL to copy all the *.exe file(s) from\n");
  con_print("             drive a: and than copy all the *.com file(s) from\n");
  con_print("             drive c: dir DOS. You will be prompted to give the\n");
  con_print("             destination. Also you will have to confirm the copy\n");
  con_print("             to each file one at a time.\n");
  con_print("EXAMPLE # 4\n");
  con_print("TREEHAUL [M-O]*.*\n");
  con_print("Example # 4  tells TREEHAUL to copy all the files with\n");
  con_print("             a 'M' or a 'N' or a 'O' as the first letter of its name.\n");
  con_print("             You will be prompted to give the destination.\n");
  pause_for_key();

  con_print("EXAMPLE # 5\n");
  con_print("TREEHAUL ?plum.dat\n");
  con_print("Example # 5  tells TREEHAUL to copy all the files with\n");
  con_print("             any character as the first letter of its name, but\n");
  con_print("             the rest of the name must be plum.dat.\n");
  con_print("             You will be prompted to give the destination.\n");
  pause_for_key();

  os_exit(0);
}
