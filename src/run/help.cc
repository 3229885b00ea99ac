// help.cc - the five help pages shown when the program is started without arguments, and
// the answers to a command line of exactly "--help" or "--version".
//
// Only the first page starts on a cleared screen; each page ends with a pause that takes
// exactly one key code, so a key that gives two codes answers two pauses. "--help" shows
// the same pages and then how the program is used on Linux; it pauses only when standard
// output is a terminal, so that a pager or a file gets the whole text and no key is read.

#include "platform/con.h"
#include "platform/os.h"
#include "run/run.h"

namespace {

// The end of a page: the pause text, and a key when the pages pause.
void end_page(bool pause) {
  con_print("PRESS ANY KEY TO CONTINUE:\n");
  if (pause) con_getch();  // the end of input counts as a key
}

void show_pages(bool pause) {
  con_clear();
  con_print("\n");
  print_banner();
  con_print("\n");
  con_print("Example : TREEHAUL [options] file mask .... \n");
  con_print(" TREEHAUL will search for file(s) and copy the file(s) \n");
  con_print(" to the destination you will give to the utility.\n");
  con_print(" TREEHAUL can also search for file(s) on more then one\n");
  con_print(" drive at a time .\n");
  end_page(pause);

  con_print("OPTIONS\n");
  con_print("-P or -p        The utility will prompt you on each file.\n");
  con_print("-O destination  This tells the utility where to copy the\n");
  con_print("                files to.(the destination)\n");
  end_page(pause);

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
  end_page(pause);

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
  end_page(pause);

  con_print("EXAMPLE # 5\n");
  con_print("TREEHAUL ?plum.dat\n");
  con_print("Example # 5  tells TREEHAUL to copy all the files with\n");
  con_print("             any character as the first letter of its name, but\n");
  con_print("             the rest of the name must be plum.dat.\n");
  con_print("             You will be prompted to give the destination.\n");
  end_page(pause);
}

}  // namespace

void show_help() {
  show_pages(true);
  os_exit(0);
}

void show_linux_help() {
  show_pages(con_output_is_terminal());
  con_print("ON LINUX\n");
  con_print("treehaul [-P] [-O destination] mask...\n");
  con_print("treehaul --list mask...\n");
  con_print("Drives are host folders: TREEHAUL_DRIVE_A=/folder ... TREEHAUL_DRIVE_Z;\n");
  con_print("C: is / unless TREEHAUL_DRIVE_C is set. TREEHAUL_DRIVE_B_SIZE=1440K gives\n");
  con_print("a drive a capacity (K, M or G). COMSPEC names another interpreter.\n");
  con_print("Quote masks and destinations, or the shell expands * and eats \\:\n");
  con_print("  treehaul -O 'B:\\' 'A:\\*.EXE'\n");
  con_print("--list copies nothing: it shows each file the masks select, its DOS path, a tab\n");
  con_print("and its host path. Every word after --list is a mask. Masks match DOS names;\n");
  con_print("to find the DOS name of a long name:\n");
  con_print("  treehaul --list 'C:\\HOME\\ALICE\\*.PDF'\n");
  con_print("  C:\\HOME\\ALICE\\INVOIC~1.PDF      /home/alice/invoice 2024.pdf\n");
  con_print("More in the manual: man treehaul\n");
  os_exit(0);
}

void show_version() {
  con_print("treehaul %s\n", TREEHAUL_VERSION);
  con_print("treehaul-command %s, %s\n", TREEHAUL_VERSION, TREEHAUL_INTERP_LIBC);
  os_exit(0);
}
