// Temporary, until the number conversions no longer use POSIX locales: the few POSIX
// locale calls they make, on top of the C runtime's own locale objects.
#pragma once

#include <locale.h>
#include <stdlib.h>

typedef _locale_t locale_t;
#define LC_ALL_MASK 0
static inline locale_t newlocale(int, const char *name, locale_t) {
    return _create_locale(LC_ALL, name);
}
#define strtod_l _strtod_l
