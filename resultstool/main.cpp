#include "app/checkout_state.h"
#include "results/results_program.h"

int main(int argc, char** argv) { return results::ResultsProgram(argc, argv, app::VersionText()); }
