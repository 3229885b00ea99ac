// main.cc - the program's entry: hands the arguments to the driver, which never returns.

#include "run/run.h"

int main(int argc, char* argv[]) { run_program(argc, argv); }
