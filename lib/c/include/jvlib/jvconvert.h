/* Type limits and size/number conversions with explicit overflow rules. */
#ifndef JVLIB_JVCONVERT_H
#define JVLIB_JVCONVERT_H

#include <stddef.h>
#include <stdint.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

JV_EXPORT unsigned int jv_limit_max_unsigned_int(void);
JV_EXPORT unsigned long jv_limit_max_unsigned_long(void);
JV_EXPORT size_t jv_limit_max_size_t(void);

/* Stores (int)value; nonzero when value > INT_MAX. */
JV_EXPORT int jv_convert_int_from_size_t(int *out, size_t value);
/* Stores min(value, INT_MAX); 1 when clamped. */
JV_EXPORT int jv_convert_int_from_size_t_and_limit(int *out, size_t value);
/* Stores min(value, UINT_MAX); 1 when clamped. */
JV_EXPORT int jv_convert_uint_from_size_t_and_limit(unsigned int *out, size_t value);
/* Round half away from zero; beyond the type's range the result saturates, NaN gives 0. */
JV_EXPORT long jv_convert_long_from_double_round(double value);
JV_EXPORT int64_t jv_convert_i64_from_double_round(double value);
JV_EXPORT void jv_convert_custr_from_cstr(const unsigned char **out, const char *str);
JV_EXPORT void jv_convert_cstr_from_custr(const char **out, const unsigned char *str);
/* a*b, 0 when either is 0, SIZE_MAX when the product would overflow. */
JV_EXPORT size_t jv_sizet_multiply_and_limit(size_t a, size_t b);

JV_END_DECLS

#endif
