/*
 * Hands the command line to ProgramMain and returns its exit code.
 */
#include "program_main.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
