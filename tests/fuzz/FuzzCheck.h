// The fuzz targets' one assertion: a broken promise names itself and ends the run, so libFuzzer
// keeps the input that broke it.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}
