/* What the data-safety writer and the kill rounds share: the record of one acknowledged
 * add, as the writer appends it to its side file and the checker reads it back, and the
 * clock both measure it by. */
#ifndef DRELM_TESTS_ACK_H
#define DRELM_TESTS_ACK_H

#include <errno.h>
#include <stdint.h>
#include <time.h>

/* The side file's record, written with one append. */
typedef struct Ack {
    int64_t key;
    int64_t ns;
} Ack;

static inline int64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static inline void sleepUs(long us) {
    struct timespec t;
    t.tv_sec = us / 1000000;
    t.tv_nsec = (us % 1000000) * 1000;
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

#endif
