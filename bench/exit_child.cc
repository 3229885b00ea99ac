// exit_child - a program that only ends, with status 0: the child of a copy with nothing of
// the copy in it, for timing what starting and ending one process costs.
int main() { return 0; }
