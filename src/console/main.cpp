// Clinaxis: the spatial configuration behind an oblique axonometry, and the
// drawings made with it.
#include "console/run.h"

int main(int argc, char** argv) {
  static RunState run;  // all zero at start; lives until the program ends
  SetUpFloatingPoint();
  if (argc > 1) return AnswerArguments(argc, argv, run.console);  // --help, --version, or a refusal
  Run(run);
  return 0;
}
