/*
 * Hands the command line to relalg::Run and exits with its result.
 */
#include "main.h"

int main(int argc, char** argv) { return relalg::Run(argc, argv); }
