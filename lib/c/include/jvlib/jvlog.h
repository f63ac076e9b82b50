/* The library logger. A logger fans each message out to up to four sinks (callback, log
 * file, standard output, standard error), each with its own switch and level threshold;
 * a sink takes a message whose level is at most its threshold. Every operation that takes
 * a logger accepts NULL for the process's default logger (except jv_log_destroy and
 * jv_log_syslog_map). With the defaults, levels up to 8 go to standard error only.
 *
 * Levels used by the library: 5 impossible state, 6 rejected input, 7 failed operation or
 * memory shortage ("not enough memory for ..."), 8 handled unexpected condition,
 * 9 notable event, 10 progress, 13 detailed trace.
 *
 * Library modules log one line with JV_LOG(level, format, ...): it writes through the
 * default logger with the prefix "<file>:<line>[<level>]". */
#ifndef JVLIB_JVLOG_H
#define JVLIB_JVLOG_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvlog jvlog;

/* Callback sink: message (no date, no prefix), its length, level, time in seconds since
 * 1970, user data; returns 0 on success. */
typedef int (*jvlog_callback)(const char *message, size_t length, int level, int64_t time,
                              void *user_data);

#define JV_LOG_LEVEL_IMPOSSIBLE 5
#define JV_LOG_LEVEL_INPUT 6
#define JV_LOG_LEVEL_FAILURE 7
#define JV_LOG_LEVEL_UNEXPECTED 8
#define JV_LOG_LEVEL_NOTABLE 9
#define JV_LOG_LEVEL_PROGRESS 10
#define JV_LOG_LEVEL_TRACE 13

/* Life cycle. */
JV_EXPORT int jv_log_init(void);
JV_EXPORT int jv_log_init_threaded(void);
JV_EXPORT void jv_log_uninit(void);
JV_EXPORT jvlog *jv_log_create(void);
JV_EXPORT void jv_log_destroy(jvlog *log);

/* Settings (hosts change them before logging starts; they take no lock). */
JV_EXPORT void jv_log_callback_set(jvlog *log, jvlog_callback callback, void *user_data);
JV_EXPORT void jv_log_callback_enable(jvlog *log);
JV_EXPORT void jv_log_callback_disable(jvlog *log);
JV_EXPORT void jv_log_callback_set_level(jvlog *log, int level);
JV_EXPORT int jv_log_logfile_set_name(jvlog *log, const char *filename);
JV_EXPORT void jv_log_logfile_set_filehandle(jvlog *log, FILE *stream);
JV_EXPORT void jv_log_logfile_enable(jvlog *log);
JV_EXPORT void jv_log_logfile_disable(jvlog *log);
JV_EXPORT int jv_log_logfile_recreate(jvlog *log);
JV_EXPORT void jv_log_logfile_set_level(jvlog *log, int level);
JV_EXPORT void jv_log_stdout_enable(jvlog *log);
JV_EXPORT void jv_log_stdout_disable(jvlog *log);
JV_EXPORT void jv_log_stdout_set_level(jvlog *log, int level);
JV_EXPORT void jv_log_stderr_enable(jvlog *log);
JV_EXPORT void jv_log_stderr_disable(jvlog *log);
JV_EXPORT void jv_log_stderr_set_level(jvlog *log, int level);
/* System-log settings are stored only; this platform has no system-log sink. */
JV_EXPORT void jv_log_syslog_enable(jvlog *log);
JV_EXPORT void jv_log_syslog_disable(jvlog *log);
JV_EXPORT void jv_log_syslog_set_facility(jvlog *log, int facility);
JV_EXPORT void jv_log_syslog_set_level(jvlog *log, int level);
JV_EXPORT int jv_log_syslog_map(jvlog *log, int level, int priority);

/* Writing; each returns 0, or -1 when formatting or any sink failed. */
JV_EXPORT int jv_log(jvlog *log, int level, const char *format, ...) JV_PRINTF_FORMAT(3, 4);
JV_EXPORT int jv_log_raw(jvlog *log, int level, const char *format, ...) JV_PRINTF_FORMAT(3, 4);
JV_EXPORT int jv_log_macro(jvlog *log, int level, const char *file, int line,
                           const char *format, ...) JV_PRINTF_FORMAT(5, 6);

/* The statement sequence behind JV_LOG. jv_log_macro_level_enabled tells whether any sink
 * of the default logger takes the level; JV_LOG skips a statement (formatting and argument
 * evaluation alike) when none does. */
JV_EXPORT int jv_log_macro_level_enabled(int level);
JV_EXPORT void jv_log_macro_mutex_lock(void);
JV_EXPORT void jv_log_macro_set_values(jvlog *log, int level, const char *file, int line);
JV_EXPORT int jv_log_macro_format(const char *format, ...) JV_PRINTF_FORMAT(1, 2);
JV_EXPORT void jv_log_macro_mutex_unlock(void);

#define JV_LOG(level, ...)                                              \
    do {                                                                \
        const int jv_log_level_ = (level);                              \
        if (jv_log_macro_level_enabled(jv_log_level_)) {                \
            jv_log_macro_mutex_lock();                                  \
            jv_log_macro_set_values(NULL, jv_log_level_, __FILE__, __LINE__); \
            (void)jv_log_macro_format(__VA_ARGS__);                     \
            jv_log_macro_mutex_unlock();                                \
        }                                                               \
    } while (0)

JV_END_DECLS

#endif
