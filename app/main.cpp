// The program's entry point.
#include "quelorapp.h"

int main(int argc, char** argv) { return QuelorMain(argc, argv); }
