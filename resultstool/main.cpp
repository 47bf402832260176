#include "results/results_program.h"

int main(int argc, char** argv) { return results::ResultsProgram(argc, argv); }
