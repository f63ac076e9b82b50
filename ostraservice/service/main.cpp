/*
 * Hands the command line to ostraServiceEntry and returns its exit code.
 */
#include "ostraservice/service/OstraMain.h"

int main(int argc, char** argv) { return ostraServiceEntry(argc, argv); }
