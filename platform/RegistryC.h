/* The registry (Registry.h) for C callers: open a key of HKEY_LOCAL_MACHINE for reading,
 * read a value's bytes, close. Results are Windows error codes (0 success). Any thread. */
#ifndef JV_PLATFORM_REGISTRYC_H
#define JV_PLATFORM_REGISTRYC_H

#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct jvregkey jvregkey;

#define JV_REG_NOT_FOUND 2L

/* view64 non-zero reads the 64-bit view, else the process's own. */
long jv_reg_open_machine_key(const char16_t *subkey, int view64, jvregkey **key);
/* data NULL: *size receives the value's byte length. Else reads up to *size bytes into data
 * and sets *size to what was read. A missing value gives JV_REG_NOT_FOUND. */
long jv_reg_query_value(jvregkey *key, const char16_t *name, void *data, uint32_t *size);
void jv_reg_close(jvregkey *key);

#ifdef __cplusplus
}
#endif

#endif
