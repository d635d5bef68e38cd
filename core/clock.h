#pragma once
// The clock the editor runs on: seconds since the GUI started. Log stamps,
// the simulation timer and the pacing of folder rescans read it. Components
// are handed one; without one, time stands at zero.
#include <functional>

namespace rivulo {

using Clock = std::function<double()>;

inline double readClock(const Clock& clock) { return clock ? clock() : 0.0; }

}  // namespace rivulo
