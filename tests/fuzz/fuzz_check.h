/* A check of a fuzz target: a failed one aborts, so that libFuzzer keeps the input and the
   replay test fails on it. */
#ifndef FUZZ_CHECK_H
#define FUZZ_CHECK_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

/* A record with guard bytes behind it, all of it set to 0xA5 first: a write past the record
   shows in the guard. */
template <typename Record> struct Guarded
{
    Record rec;
    uint8_t guard[32];

    Guarded() { memset(this, 0xA5, sizeof *this); }
    bool intact() const
    {
        for (uint8_t b : guard)
            if (b != 0xA5)
                return false;
        return true;
    }
};

#endif
