#pragma once

#include <sys/types.h>

namespace tv::os {

// Starts this very program (/proc/self/exe) again as `name`, with `passedFd` as its descriptor 3,
// an empty environment and every signal blocked, and returns at once: the caller does not wait
// for the new process even to be scheduled (a start that waits for one can wait for an idle
// processor to wake up). For one helper process per run: its stack is this program's own.
// Its pid, or -1 when it could not be started; it is this process's child, to be waited for.
pid_t startSelfDetached(const char* name, int passedFd);
// Whether startSelfDetached can work here, asked before it is needed.
bool canStartSelfDetached();

}  // namespace tv::os
