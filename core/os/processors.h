// How many processors this process may run on: its affinity, not the
// machine's count (a player who pins the installer to one core, or a job
// object that limits it, gets one worker, not four fighting for that core).
#pragma once

namespace korvan {

// At least 1.
unsigned usableProcessors();

}  // namespace korvan
