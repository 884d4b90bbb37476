#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run with the property's name on stderr; libFuzzer
// then saves the input that broke it.
inline void Check(bool condition, const char* property)
{
    if (condition)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
