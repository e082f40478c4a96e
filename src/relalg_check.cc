/*
 * Passes the command line to relalg::RunCheck, whose result becomes the exit status.
 */
#include "check.h"

int main(int argc, char** argv) { return relalg::RunCheck(argc, argv); }
