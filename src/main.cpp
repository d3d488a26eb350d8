/*
 * Hands the command line to korvilaMain and returns its exit code.
 */
#include "shell/KorvilaMain.h"

int main(int argc, char** argv)
{
    return korvila::korvilaMain(argc, argv);
}
