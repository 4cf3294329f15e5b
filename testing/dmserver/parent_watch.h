#pragma once
// Ends dmsim when the process that started it is gone.
//
// A test binary that crashes never stops its dmsim, which then keeps the
// test runner's output pipe open until the runner's time-out. With
// --parent-pid the server checks a few times a second whether that process
// is still its parent (a dead parent's children are handed to another
// process) and exits when it is not.

namespace dmserver {

// Starts a detached thread that calls std::_Exit(0) once getppid() differs
// from `parent_pid` (also when it already does).
void watch_parent(int parent_pid);

}  // namespace dmserver
