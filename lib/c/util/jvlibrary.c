#include "jvlib/jvlibrary.h"

#include <dlfcn.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/util/jvassert.h"

struct jvlibrary {
    void *handle; /* never NULL in a live object */
};

jvlibrary *jv_library_create(const char *filename)
{
    JV_ASSERT(filename != NULL);
    jvlibrary *library = jv_malloc(sizeof(*library));
    if (library == NULL)
        return NULL;
    library->handle = dlopen(filename, RTLD_NOW | RTLD_LOCAL);
    if (library->handle == NULL) {
        const char *why = dlerror();
        JV_LOG(JV_LOG_LEVEL_TRACE, "dlopen() for '%s' failed, error %s", filename,
               why != NULL ? why : "unknown");
        jv_free(library);
        return NULL;
    }
    return library;
}

void jv_library_destroy(jvlibrary *library)
{
    JV_ASSERT(library != NULL);
    JV_ASSERT(library->handle != NULL);
    dlclose(library->handle);
    jv_free(library);
}

void *jv_library_function(jvlibrary *library, const char *symbol)
{
    JV_ASSERT(library != NULL);
    JV_ASSERT(symbol != NULL);
    JV_ASSERT(library->handle != NULL);
    return dlsym(library->handle, symbol);
}

void *jv_library_data(jvlibrary *library, const char *symbol)
{
    return jv_library_function(library, symbol);
}
