#pragma once
// How many cores this process may run on: the CPUs its affinity mask allows
// (taskset, cgroup cpusets), which can be fewer than the machine has.

namespace tilora {

unsigned UsableCores();

}  // namespace tilora
