// Built only by the layer test, which expects it to fail: the console lies below the run state,
// so this include must not be found.
#include "state/run_state.h"

int main() { return 0; }
