#ifndef KZM_FUZZ_FUZZCHECK_H
#define KZM_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

// A broken property ends the run, so that libFuzzer keeps the input.
inline void Require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

#endif
