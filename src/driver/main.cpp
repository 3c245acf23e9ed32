/*
 * Hands the command line to RunHarness, whose result becomes the exit status.
 */
#include "driver/dispatch.h"

int main(int argc, char** argv) { return approxbench::RunHarness(argc, argv); }
