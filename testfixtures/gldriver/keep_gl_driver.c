// Preloaded into the GUI tests' programs in place of Mesa's driver itself: Mesa unloads its
// driver when a program closes its display, and on some processors the driver still holds
// memory then, which LeakSanitizer reports at exit in a module it can no longer name. Closing
// a driver is skipped here, so it stays to the end and what it holds stays reachable. Unlike
// the driver (and the LLVM it loads), this costs nothing in the many plain programs the tests
// start (shells, jq, grep, the registry tool), which inherit the preload.
#include <dlfcn.h>
#include <link.h>
#include <string.h>

static int is_gl_driver(void *handle) {
  struct link_map *map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL || map->l_name == NULL) {
    return 0;
  }
  const char *suffix = "_dri.so";
  size_t length = strlen(map->l_name);
  size_t suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(map->l_name + length - suffix_length, suffix) == 0;
}

int dlclose(void *handle) {
  static int (*_Atomic next_dlclose)(void *);
  int (*next)(void *) = next_dlclose;
  if (next == NULL) {
    next = (int (*)(void *))dlsym(RTLD_NEXT, "dlclose");
    if (next == NULL) {
      return 0;  // nothing to pass it on to: leaving a library loaded is harmless
    }
    next_dlclose = next;
  }
  if (is_gl_driver(handle)) {
    return 0;
  }
  return next(handle);
}
