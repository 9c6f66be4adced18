// The program's entry point.
#include "startup/quelorapp.h"

int main(int argc, char** argv) { return QuelorMain(argc, argv); }
