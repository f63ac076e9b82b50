/* Error texts. Codes 1..125 carry Linux's errno numbers. */
#include "jvlib/jverror.h"

#include <stddef.h>

static const struct {
    int code;
    const char *text;
} error_table[] = {
    {0, "success"},
    {1, "operation not permitted"},
    {4, "interrupted system call"},
    {5, "input/output error"},
    {11, "would block"},
    {12, "not enough memory"},
    {13, "permission denied"},
    {14, "bad address"},
    {17, "item already exists"},
    {18, "cross device link"},
    {20, "not a directory"},
    {22, "invalid argument"},
    {28, "no space left on device"},
    {30, "read-only file system"},
    {31, "too many links"},
    {32, "broken pipe"},
    {34, "out of range"},
    {36, "name is too long"},
    {38, "function not implemented"},
    {40, "too many symbolic links"},
    {62, "timer expired"},
    {71, "protocol error"},
    {90, "message too long"},
    {98, "address already in use"},
    {101, "network unreachable"},
    {104, "connection reset by peer"},
    {110, "connection timed out"},
    {111, "connection refused"},
    {115, "operation in progress"},
    {122, "quota exceeded"},
    {125, "operation canceled"},
    {200, "cannot connect"},
    {201, "timed out"},
    {202, "generic error"},
    {203, "write error"},
    {204, "end of file"},
    {205, "unsupported operation"},
    {206, "resource is busy"},
    {207, "item not found"},
    {208, "internal error"},
    {209, "invalid syntax"},
    {210, "unable to resolve host"},
    {211, "server returned an error"},
    {212, "bad handle"},
    {213, "wakeup requested"},
    {214, "operation incomplete"},
    {215, "identifier mismatch"},
    {216, "untrusted root ca"},
    {217, "no addresses in family"},
    {218, "temporary failure"},
    {219, "permanent failure"},
    {220, "self-signed certificate"},
    {221, "certificate expired"},
    {0, NULL},
};

const char *jv_error_string(jv_error code)
{
    for (size_t i = 0; error_table[i].text != NULL; i++) {
        if (error_table[i].code == code) {
            return error_table[i].text;
        }
    }
    return "unknown error";
}
