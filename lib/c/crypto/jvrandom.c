/* The entropy pool. Input bytes are XORed into the pool; a full turn of the add position,
 * and every read after the pool is used up, stirs it with SHA-256. Output blocks are
 * SHA-256 of a pool block and a counter, so what callers see never is pool state. */
#include "jvlib/jvrandom.h"

#include <errno.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <stdatomic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvsha256.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvtime.h"
#include "lib/c/crypto/jvsha256_internal.h"
#include "lib/c/crypto/jvsysrandom.h"
#include "lib/c/util/jvassert.h"
#include "lib/c/util/jvtick.h"

#define POOL_SIZE 1024
#define BLOCK_SIZE JV_SHA256_DIGEST_SIZE

struct measurements {
    int taken;
    uint32_t tick;       /* coarse tick count when taken */
    uint64_t mark;       /* process that took them */
    int disk_error;      /* 0 or errno of each call */
    uint64_t space[4];
    int memory_error;
    struct sysinfo memory;
    int usage_error;
    struct rusage usage;
};

struct jvrandom {
    jvsha256 *sha256;       /* stirs the pool; never reset after creation */
    jvsha256 *output;       /* hashes pool blocks on the way out */
    size_t poolsize;
    unsigned char *pool;
    int seeded;
    uint64_t seedmark;      /* process that seeded it: a forked child must not repeat it */
    char *filename;
    size_t addpos;          /* where the next input byte is mixed in */
    size_t readpos;         /* next pool block to hash out; POOL_SIZE: used up */
    uint64_t outcount;      /* blocks handed out, part of each output hash */
    unsigned char block[BLOCK_SIZE];
    size_t blockpos;        /* next byte of `block` to hand out; BLOCK_SIZE: none left */
    struct measurements measured;
    jvsysreserve *reserve;  /* system bytes fetched ahead; NULL: one getrandom per reseed */
    int reserve_tried;
};

static pthread_mutex_t global_lock = PTHREAD_MUTEX_INITIALIZER;
static jvrandom *global_pool; /* guarded by global_lock, as is every use of it */

static void stir(jvrandom *random)
{
    unsigned char d[BLOCK_SIZE];
    jv_sha256_update(random->sha256, random->pool, random->poolsize);
    jv_sha256_finalize(random->sha256);
    jv_sha256_digest(random->sha256, d);
    for (size_t offset = 0; offset < random->poolsize; offset += BLOCK_SIZE) {
        /* D and the block make exactly one compression; its chaining value is the new D. */
        jv_sha256_update(random->sha256, d, sizeof(d));
        jv_sha256_update(random->sha256, random->pool + offset, BLOCK_SIZE);
        jv_sha256_digest(random->sha256, d);
        for (size_t i = 0; i < BLOCK_SIZE; i++)
            random->pool[offset + i] ^= d[i];
    }
    random->readpos = 0;
}

static void mix(jvrandom *random, const void *data, size_t length)
{
    const unsigned char *bytes = data;
    while (length > 0) {
        size_t n = random->poolsize - random->addpos;
        if (n > length)
            n = length;
        unsigned char *to = random->pool + random->addpos;
        for (size_t i = 0; i < n; i++)
            to[i] ^= bytes[i];
        bytes += n;
        length -= n;
        random->addpos += n;
        if (random->addpos == random->poolsize) {
            stir(random);
            random->addpos = 0;
            random->readpos = 0;
        }
    }
}

static void mix_error(jvrandom *random, int level, const char *call, int error)
{
    JV_LOG(level, "call to %s failed, error %d", call, error);
    uint32_t code = (uint32_t)error;
    mix(random, &code, sizeof(code));
}

static void mix_time(jvrandom *random)
{
    int64_t now = jv_time(NULL);
    mix(random, &now, sizeof(now));
}

/* Sources that do not change while the process runs (host name, user name, system name) are
 * asked once: asking again mixes in the same bytes and, for the user name, reads the password
 * database at every reseed (every 1024 bytes read). */
struct constant_sources {
    int hostname_error;       /* 0 or the errno of gethostname */
    char hostname[257];
    int user_error;           /* 0 or the error of getpwuid_r */
    char user[256];
    int uname_error;
    struct utsname system;
};

static pthread_once_t constants_once = PTHREAD_ONCE_INIT;
static struct constant_sources constants;

static void read_constant_sources(void)
{
    if (gethostname(constants.hostname, sizeof(constants.hostname) - 1) != 0)
        constants.hostname_error = errno;

    struct passwd entry, *found = NULL;
    char pwbuf[1024];
    int err = getpwuid_r(getuid(), &entry, pwbuf, sizeof(pwbuf), &found);
    if (err == 0 && found != NULL)
        jv_strncpy(constants.user, entry.pw_name, sizeof(constants.user));
    else
        constants.user_error = err != 0 ? err : ENOENT;

    if (uname(&constants.system) != 0)
        constants.uname_error = errno;
}

/* A page the kernel zeroes in a forked child (MADV_WIPEONFORK): it holds the id of the process
 * that last looked at it, so telling a forked child from its parent costs no system call. */
static pthread_once_t fork_page_once = PTHREAD_ONCE_INIT;
static _Atomic uint64_t *fork_page;

static void map_fork_page(void)
{
    long size = sysconf(_SC_PAGESIZE);
    void *page = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    if (madvise(page, (size_t)size, MADV_WIPEONFORK) != 0) {
        munmap(page, (size_t)size);
        return;
    }
    fork_page = page;
}

/* Non-zero and the same for the whole life of this process; a forked child gets another. */
static uint64_t process_mark(void)
{
    pthread_once(&fork_page_once, map_fork_page);
    if (fork_page == NULL)
        return (uint64_t)getpid();
    uint64_t mark = atomic_load_explicit(fork_page, memory_order_relaxed);
    if (mark == 0) {
        mark = (uint64_t)getpid();
        atomic_store_explicit(fork_page, mark, memory_order_relaxed);
    }
    return mark;
}

/* The process and thread ids, asked once per thread (and again in a forked child, whose
 * ids differ): a system call each otherwise, at every reseed. */
static void thread_ids(uint32_t ids[2])
{
    static __thread uint64_t mark;
    static __thread uint32_t cached[2];
    const uint64_t now = process_mark();
    if (mark != now) {
        cached[0] = (uint32_t)getpid();
        cached[1] = (uint32_t)gettid();
        mark = now;
    }
    ids[0] = cached[0];
    ids[1] = cached[1];
}

/* Free disk space, the memory status and the process's usage: system calls that together
 * cost more than the system's 1024 random bytes. They move slowly, so a pool takes them
 * afresh when the tick counter has moved since it last did (or in a forked child), and mixes
 * in the values it has otherwise, as it would mix in unchanged ones. */
static const struct measurements *measurements_now(jvrandom *random)
{
    struct measurements *m = &random->measured;
    const uint32_t tick = jv_tick_count_coarse();
    const uint64_t mark = process_mark();
    if (m->taken && m->tick == tick && m->mark == mark)
        return m;
    struct statvfs disk;
    memset(&disk, 0, sizeof(disk));
    m->disk_error = statvfs(".", &disk) == 0 ? 0 : errno;
    m->space[0] = disk.f_bsize;
    m->space[1] = disk.f_frsize;
    m->space[2] = disk.f_bfree;
    m->space[3] = disk.f_blocks;
    memset(&m->memory, 0, sizeof(m->memory));
    m->memory_error = sysinfo(&m->memory) == 0 ? 0 : errno;
    memset(&m->usage, 0, sizeof(m->usage));
    m->usage_error = getrusage(RUSAGE_SELF, &m->usage) == 0 ? 0 : errno;
    m->tick = tick;
    m->mark = mark;
    m->taken = 1;
    return m;
}

static void gather_entropy(jvrandom *random)
{
    unsigned char buffer[POOL_SIZE];

    /* The system's cryptographic generator first: it carries the pool's strength. */
    if (!random->reserve_tried) {
        random->reserve = jv_sysreserve_create();
        random->reserve_tried = 1;
    }
    size_t got = 0;
    int err = jv_sysreserve_fill(random->reserve, buffer, sizeof(buffer), &got);
    mix(random, buffer, got);
    if (err != 0)
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "getrandom()", err);

    /* Machine and process measurements: cheap extra input, never relied on alone. */
    pthread_once(&constants_once, read_constant_sources);
    if (constants.hostname_error == 0)
        mix(random, constants.hostname, strlen(constants.hostname));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "gethostname()", constants.hostname_error);

    uint32_t ids[2];
    thread_ids(ids);
    mix(random, ids, sizeof(ids));

    const struct measurements *m = measurements_now(random);
    if (m->disk_error == 0)
        mix(random, m->space, sizeof(m->space));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "statvfs()", m->disk_error);

    struct timespec wall = {0};
    clock_gettime(CLOCK_REALTIME, &wall);
    mix(random, &wall, sizeof(wall));
    uint32_t tick = jv_tick_count();
    mix(random, &tick, sizeof(tick));

    if (constants.user_error == 0)
        mix(random, constants.user, strlen(constants.user));
    else
        mix_error(random, JV_LOG_LEVEL_TRACE, "getpwuid_r()", constants.user_error);

    if (m->memory_error == 0)
        mix(random, &m->memory, sizeof(m->memory));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "sysinfo()", m->memory_error);

    struct timespec counter = {0};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &counter) == 0)
        mix(random, &counter, sizeof(counter));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "clock_gettime()", errno);

    if (m->usage_error == 0)
        mix(random, &m->usage, sizeof(m->usage));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "getrusage()", m->usage_error);

    if (constants.uname_error == 0)
        mix(random, &constants.system, sizeof(constants.system));
    else
        mix_error(random, JV_LOG_LEVEL_UNEXPECTED, "uname()", constants.uname_error);

    /* Stack and heap addresses differ per run under address-space randomisation. */
    uintptr_t addresses[2] = {(uintptr_t)buffer, (uintptr_t)random};
    mix(random, addresses, sizeof(addresses));
    explicit_bzero(buffer, sizeof(buffer));
}

static void reseed(jvrandom *random)
{
    mix_time(random);
    gather_entropy(random);
    stir(random);
}

/* Refills `block` from the next pool block, reseeding when the pool is used up. */
static void next_block(jvrandom *random)
{
    if (random->readpos >= random->poolsize)
        reseed(random);
    jv_sha256_restart(random->output);
    jv_sha256_update(random->output, random->pool + random->readpos, BLOCK_SIZE);
    jv_sha256_update(random->output, &random->outcount, sizeof(random->outcount));
    jv_sha256_finalize(random->output);
    jv_sha256_digest(random->output, random->block);
    random->readpos += BLOCK_SIZE;
    random->outcount++;
    random->blockpos = 0;
}

static void read_bytes(jvrandom *random, unsigned char *out, size_t length)
{
    const uint64_t mark = process_mark();
    if (!random->seeded || random->seedmark != mark) {
        /* After fork the child holds a copy of the parent's pool and block: reseeding mixes
         * in its own process id and fresh system bytes, and the copied block is dropped. */
        reseed(random);
        random->seeded = 1;
        random->seedmark = mark;
        random->blockpos = BLOCK_SIZE;
    }
    while (length > 0) {
        if (random->blockpos == BLOCK_SIZE)
            next_block(random);
        size_t n = BLOCK_SIZE - random->blockpos;
        if (n > length)
            n = length;
        memcpy(out, random->block + random->blockpos, n);
        /* Handed-out bytes do not stay behind. */
        memset(random->block + random->blockpos, 0, n);
        random->blockpos += n;
        out += n;
        length -= n;
    }
}

jvrandom *jv_random_create(void)
{
    jvrandom *random = jv_cmalloc(sizeof(*random));
    if (random == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvrandom context");
        return NULL;
    }
    random->sha256 = jv_sha256_create();
    random->output = jv_sha256_create();
    if (random->sha256 == NULL || random->output == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvsha256 module context");
        goto fail;
    }
    random->poolsize = POOL_SIZE;
    random->pool = jv_cmalloc(POOL_SIZE);
    if (random->pool == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the random pool");
        goto fail;
    }
    random->readpos = POOL_SIZE;
    random->blockpos = BLOCK_SIZE;
    return random;

fail:
    if (random->sha256 != NULL)
        jv_sha256_destroy(random->sha256);
    if (random->output != NULL)
        jv_sha256_destroy(random->output);
    jv_free(random);
    return NULL;
}

void jv_random_destroy(jvrandom *random)
{
    JV_ASSERT(random != NULL);
    jv_free(random->filename);
    memset(random->pool, 0, random->poolsize);
    jv_free(random->pool);
    jv_sha256_destroy(random->sha256);
    jv_sha256_destroy(random->output);
    jv_sysreserve_destroy(random->reserve);
    memset(random, 0, sizeof(*random));
    jv_free(random);
}

/* With global_lock held: the global pool, created if needed, or NULL. */
static jvrandom *global_locked(void)
{
    if (global_pool == NULL) {
        global_pool = jv_random_create();
        if (global_pool == NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to initialize the global random context");
    }
    return global_pool;
}

int jv_random_init(void)
{
    pthread_mutex_lock(&global_lock);
    int result = global_locked() != NULL ? 0 : -1;
    pthread_mutex_unlock(&global_lock);
    return result;
}

int jv_random_uninit(void)
{
    pthread_mutex_lock(&global_lock);
    if (global_pool != NULL) {
        jv_random_destroy(global_pool);
        global_pool = NULL;
    }
    pthread_mutex_unlock(&global_lock);
    return 0;
}

/* The pool to use and whether global_lock was taken for it; NULL when none is available. */
static jvrandom *acquire(jvrandom *random, int *locked)
{
    *locked = 0;
    if (random != NULL)
        return random;
    pthread_mutex_lock(&global_lock);
    *locked = 1;
    random = global_locked();
    if (random == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the global jvrandom context");
    return random;
}

static void release(int locked)
{
    if (locked)
        pthread_mutex_unlock(&global_lock);
}

int jv_random_set_filename(jvrandom *random, const char *filename)
{
    JV_ASSERT(filename != NULL);
    int locked;
    jvrandom *pool = acquire(random, &locked);
    if (pool == NULL) {
        release(locked);
        return -1;
    }
    char *copy = jv_strdup(filename);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copying random storage file name '%s'",
               filename);
        release(locked);
        return -1;
    }
    jv_free(pool->filename);
    pool->filename = copy;
    FILE *file = fopen(filename, "rbe");
    if (file != NULL) {
        for (int i = 0; i < POOL_SIZE; i++) {
            int c = getc(file);
            if (c == EOF)
                break;
            unsigned char byte = (unsigned char)c;
            mix(pool, &byte, 1);
        }
        fclose(file);
    }
    release(locked);
    return 0;
}

int jv_random_buffer(jvrandom *random, void *buffer, size_t length)
{
    JV_ASSERT(buffer != NULL);
    int locked;
    jvrandom *pool = acquire(random, &locked);
    if (pool != NULL)
        read_bytes(pool, buffer, length);
    release(locked);
    return pool != NULL ? 0 : -1;
}

uint32_t jv_random_uint(jvrandom *random)
{
    unsigned char bytes[4];
    if (jv_random_buffer(random, bytes, sizeof(bytes)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "generating random integer failed");
        /* Never a constant: without a pool the system's generator gives the bytes. */
        size_t filled = 0;
        if (jv_sysrandom_fill(bytes, sizeof(bytes), &filled) != 0)
            return 0xDEADBEEFu;
    }
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 |
           (uint32_t)bytes[3];
}
