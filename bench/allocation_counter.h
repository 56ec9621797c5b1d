#ifndef TARVELLO_KZM_ALLOCATION_COUNTER_H
#define TARVELLO_KZM_ALLOCATION_COUNTER_H

#include <cstddef>

// Counts the heap allocations made through operator new in this process,
// so that a benchmark can report allocations per iteration.
std::size_t AllocationCount();

#endif
