/* Type limits and conversions with explicit overflow rules. */
#include "jvlib/jvconvert.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>

#include "lib/c/util/jvassert.h"

unsigned int jv_limit_max_unsigned_int(void)
{
    return UINT_MAX;
}

unsigned long jv_limit_max_unsigned_long(void)
{
    return ULONG_MAX;
}

size_t jv_limit_max_size_t(void)
{
    return SIZE_MAX;
}

int jv_convert_int_from_size_t(int *out, size_t value)
{
    JV_ASSERT(out != NULL);
    *out = (int)value;
    return value > (size_t)INT_MAX;
}

int jv_convert_int_from_size_t_and_limit(int *out, size_t value)
{
    JV_ASSERT(out != NULL);
    if (value > (size_t)INT_MAX) {
        *out = INT_MAX;
        return 1;
    }
    *out = (int)value;
    return 0;
}

int jv_convert_uint_from_size_t_and_limit(unsigned int *out, size_t value)
{
    JV_ASSERT(out != NULL);
    if (value > (size_t)jv_limit_max_unsigned_int()) {
        *out = jv_limit_max_unsigned_int();
        return 1;
    }
    *out = (unsigned int)value;
    return 0;
}

/* Half away from zero; the cast that follows truncates toward zero. */
static double shifted_half_away(double value)
{
    return value >= 0 ? value + 0.5 : value - 0.5;
}

/* A value the target type cannot hold would make the cast undefined, so those saturate and
 * NaN gives 0. The bounds are -min, a power of two and exact as a double, and min itself. */
long jv_convert_long_from_double_round(double value)
{
    if (isnan(value)) {
        return 0;
    }
    double shifted = shifted_half_away(value);
    if (shifted >= -(double)LONG_MIN) {
        return LONG_MAX;
    }
    if (shifted <= (double)LONG_MIN) {
        return LONG_MIN;
    }
    return (long)shifted;
}

int64_t jv_convert_i64_from_double_round(double value)
{
    if (isnan(value)) {
        return 0;
    }
    double shifted = shifted_half_away(value);
    if (shifted >= -(double)INT64_MIN) {
        return INT64_MAX;
    }
    if (shifted <= (double)INT64_MIN) {
        return INT64_MIN;
    }
    return (int64_t)shifted;
}

void jv_convert_custr_from_cstr(const unsigned char **out, const char *str)
{
    JV_ASSERT(out != NULL);
    JV_ASSERT(str != NULL);
    *out = (const unsigned char *)str;
}

void jv_convert_cstr_from_custr(const char **out, const unsigned char *str)
{
    JV_ASSERT(out != NULL);
    JV_ASSERT(str != NULL);
    *out = (const char *)str;
}

size_t jv_sizet_multiply_and_limit(size_t a, size_t b)
{
    if (a == 0 || b == 0) {
        return 0;
    }
    if (SIZE_MAX / b < a) {
        return SIZE_MAX;
    }
    return a * b;
}
