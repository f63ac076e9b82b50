#include "jvlib/jvhost.h"

#include <errno.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvstring.h"

/* A copy of text, or NULL with "not enough memory for <what>". */
static char *copy(const char *text, const char *what)
{
    char *result = jv_strdup(text);
    if (result == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for %s", what);
    return result;
}

char *jv_gethostname(void)
{
    char buffer[257];
    if (gethostname(buffer, sizeof(buffer)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "gethostname() call failed, error %d", errno);
        return NULL;
    }
    buffer[256] = '\0';
    return copy(buffer, "hostname");
}

/* The running kernel's description; 0 or -1 (logged). */
static int read_uname(struct utsname *name)
{
    if (uname(name) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "uname() call failed, error %d", errno);
        return -1;
    }
    return 0;
}

char *jv_uname_sysname(void)
{
    struct utsname name;
    if (read_uname(&name) != 0)
        return NULL;
    return copy(name.sysname, "the operating system name");
}

char *jv_uname_nodename(void)
{
    char *nodename = jv_gethostname();
    if (nodename == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the node name");
    return nodename;
}

char *jv_uname_version(void)
{
    struct utsname name;
    if (read_uname(&name) != 0)
        return NULL;
    return copy(name.release, "the operating system version");
}

/* Keeps the Windows names of the native architectures the system knows. */
static const char *architecture_name(const char *machine)
{
    static const struct {
        const char *machine;
        const char *name;
    } table[] = {
        {"x86_64", "amd64"}, {"i386", "x86"}, {"i486", "x86"}, {"i586", "x86"},
        {"i686", "x86"},     {"ia64", "ia64"}, {"arm", "arm"}, {"armv6l", "arm"},
        {"armv7l", "arm"},   {"armv8l", "arm"},
    };
    if (machine[0] == '\0')
        return "unknown";
    for (size_t i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
        if (strcmp(machine, table[i].machine) == 0)
            return table[i].name;
    }
    return "unrecognized";
}

char *jv_uname_architecture(void)
{
    struct utsname name;
    if (read_uname(&name) != 0)
        return NULL;
    return copy(architecture_name(name.machine), "the processor architecture");
}
