/*
 * Passes the command line to relalg::RunExplain and returns its result as exit status.
 */
#include "explain.h"

int main(int argc, char** argv) { return relalg::RunExplain(argc, argv); }
