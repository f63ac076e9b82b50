/* jvbspatch OLD NEW PATCH: rebuilds NEW from OLD and a BSDIFF40 PATCH with the library's
 * applier (the same arguments as bspatch). Exit 0 on success, 1 on failure, 2 on usage. */
#include <stdio.h>

#include "jvlib/jvbspatch.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s oldfile newfile patchfile\n", argv[0]);
        return 2;
    }
    jvbspatch *context = jv_bspatch_create();
    if (context == NULL)
        return 1;
    int result = jv_bspatch_patch_utf8(context, argv[1], argv[2], argv[3]);
    jv_bspatch_destroy(context);
    return result == 0 ? 0 : 1;
}
