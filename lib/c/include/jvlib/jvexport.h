/* Export marking for jvliball: only declarations carrying JV_EXPORT leave the shared
 * library (it is built with -fvisibility=hidden). */
#ifndef JVLIB_JVEXPORT_H
#define JVLIB_JVEXPORT_H

#if defined(JVLIBALL_BUILDING)
#define JV_EXPORT __attribute__((visibility("default")))
#else
#define JV_EXPORT
#endif

#ifdef __cplusplus
#define JV_BEGIN_DECLS extern "C" {
#define JV_END_DECLS }
#else
#define JV_BEGIN_DECLS
#define JV_END_DECLS
#endif

#if defined(__GNUC__)
#define JV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define JV_PRINTF_FORMAT(fmt, args)
#endif

#endif
