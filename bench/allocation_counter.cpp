#include "allocation_counter.h"

#include <atomic>

// The benchmark binaries define malloc themselves: the executable's
// definition takes precedence over the C library's for every shared library
// too, so allocations inside QtCore are counted as well as our own.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<std::size_t> allocations{0};

void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

} // namespace

std::size_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

extern "C" {

void *malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *p, std::size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void free(void *p) { __libc_free(p); }

}
