#pragma once

namespace tv::os {

// What must still be done when a program ends without unwinding: the end-signal handlers and the
// fatal stop run the actions added here, in one order, from a small fixed list that takes no
// allocation and no lock, so an action may do only async-signal-safe work. Each owner's action
// does its work once (it disarms itself first), so that a signal during the fatal stop's run
// finishes what that run began and repeats nothing.
//
// `Program`: run at every such end, the fatal stop's too, also when it returns to the process
// that carries the program. `Process`: run only when the process itself dies on a signal, and
// only in the process that added it: a fork's death leaves its parent's things alone.
enum class EndOf : unsigned char { Program, Process };

// The order the actions run in, whoever added them first: the litter of a write under way, the
// files put back, the notes to other processes, the folders removed.
enum class EndStep : unsigned char { Litter, Files, Notes, Folders };

using EndAction = void (*)(const void* context) noexcept;

// Adds `action`, to be run with `context`: its slot for removeEndAction, or -1 when the list is
// full (it holds a handful: each owner adds one).
int addEndAction(EndStep step, EndOf scope, EndAction action, const void* context) noexcept;
// Takes the action in `slot` off the list; -1 is no slot.
void removeEndAction(int slot) noexcept;

// Runs the actions of an end of `what`: for Program those of Program, for Process all of them.
void runEndActions(EndOf what) noexcept;

}  // namespace tv::os
