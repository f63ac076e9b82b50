/* Update-channel client: a handle that keeps, per channel, the newest downloaded version
 * in a local data directory. This header holds the handle, its configuration, the channel
 * list and abort. Every function taking text has a UTF-8 form and a UTF-16 `_wchar` twin
 * that converts and forwards. Channel names are 1-256 bytes of letters, digits, "-" and
 * "_" (they name folders and URL path parts); others are refused.
 * A handle is used by one thread at a time; only jv_vorn2_abort may come from another. */
#ifndef JVLIB_JVVORN2_H
#define JVLIB_JVVORN2_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef struct jvvorn2 jvvorn2;

/* Bytes of the version that became usable files; expected is -1 while unknown. Non-zero
 * stops the running operation (it ends with 125). */
typedef jv_error (*jvvorn2_progress_callback)(uint64_t done, int64_t expected, void *data);
/* Bytes of the archive transfer over the network. Non-zero stops the operation. */
typedef jv_error (*jvvorn2_dnld_progress_callback)(uint64_t done, uint64_t expected, void *data);
/* Chooses the proxy for one request by calling the proxy setters; non-zero fails it. */
typedef jv_error (*jvvorn2_proxy_callback)(jvvorn2 *vorn2, const char *scheme, const char *host, int port,
                                           void *data);
typedef jv_error (*jvvorn2_proxy_callback_wchar)(jvvorn2 *vorn2, const char16_t *scheme, const char16_t *host,
                                                 int port, void *data);

/* ---- life cycle and memory ---- */
JV_EXPORT jvvorn2 *jv_vorn2_create(void);
JV_EXPORT void jv_vorn2_destroy(jvvorn2 *vorn2);
JV_EXPORT void jv_vorn2_uninit(void);
/* Releases memory this module returned. */
JV_EXPORT void jv_vorn2_free(void *pointer);

/* ---- configuration ---- */
/* "http://" or "https://" only (else 22, the old URL kept); "/" appended when missing. */
JV_EXPORT jv_error jv_vorn2_set_url_utf8(jvvorn2 *vorn2, const char *url);
JV_EXPORT jv_error jv_vorn2_set_url_wchar(jvvorn2 *vorn2, const char16_t *url);
/* NULL removes the content URL. */
JV_EXPORT jv_error jv_vorn2_set_content_url_utf8(jvvorn2 *vorn2, const char *url);
JV_EXPORT jv_error jv_vorn2_set_content_url_wchar(jvvorn2 *vorn2, const char16_t *url);
/* Stored without trailing "/"; the list of local versions is rebuilt from it. 0 or -1. */
JV_EXPORT int jv_vorn2_set_datadir_utf8(jvvorn2 *vorn2, const char *datadir);
JV_EXPORT int jv_vorn2_set_datadir_wchar(jvvorn2 *vorn2, const char16_t *datadir);
/* Replaces the three User-Agent parts together (NULL ones become absent); a version or a
 * comment without a product is 22; on failure nothing changes. */
JV_EXPORT jv_error jv_vorn2_append_user_agent_utf8(jvvorn2 *vorn2, const char *product, const char *version,
                                                   const char *comment);
JV_EXPORT jv_error jv_vorn2_append_user_agent_wchar(jvvorn2 *vorn2, const char16_t *product,
                                                    const char16_t *version, const char16_t *comment);
JV_EXPORT jv_error jv_vorn2_set_proxy_utf8(jvvorn2 *vorn2, const char *host, int port);
JV_EXPORT jv_error jv_vorn2_set_proxy_wchar(jvvorn2 *vorn2, const char16_t *host, int port);
JV_EXPORT jv_error jv_vorn2_set_proxy_with_auth_utf8(jvvorn2 *vorn2, const char *host, int port, const char *user,
                                                     const char *password);
JV_EXPORT jv_error jv_vorn2_set_proxy_with_auth_wchar(jvvorn2 *vorn2, const char16_t *host, int port,
                                                      const char16_t *user, const char16_t *password);
/* At most one of the two is installed; NULL removes it. */
JV_EXPORT void jv_vorn2_set_proxy_callback_utf8(jvvorn2 *vorn2, jvvorn2_proxy_callback callback, void *data);
JV_EXPORT void jv_vorn2_set_proxy_callback_wchar(jvvorn2 *vorn2, jvvorn2_proxy_callback_wchar callback, void *data);
JV_EXPORT void jv_vorn2_enable_system_ca(jvvorn2 *vorn2);
JV_EXPORT jv_error jv_vorn2_set_ca_filename_utf8(jvvorn2 *vorn2, const char *filename);
JV_EXPORT jv_error jv_vorn2_set_ca_filename_wchar(jvvorn2 *vorn2, const char16_t *filename);
JV_EXPORT jv_error jv_vorn2_set_ca_path_utf8(jvvorn2 *vorn2, const char *path);
JV_EXPORT jv_error jv_vorn2_set_ca_path_wchar(jvvorn2 *vorn2, const char16_t *path);
JV_EXPORT void jv_vorn2_deprecated_allow_invalid_tls_certificate_name(jvvorn2 *vorn2);
JV_EXPORT void jv_vorn2_deprecated_disallow_invalid_tls_certificate_name(jvvorn2 *vorn2);
JV_EXPORT void jv_vorn2_set_progress_callback(jvvorn2 *vorn2, jvvorn2_progress_callback callback, void *data);
JV_EXPORT void jv_vorn2_set_dnld_progress_callback(jvvorn2 *vorn2, jvvorn2_dnld_progress_callback callback,
                                                   void *data);
JV_EXPORT void jv_vorn2_allow_combined_diff_updates(jvvorn2 *vorn2);
/* 1..65535 (asserted). */
JV_EXPORT void jv_vorn2_set_peerwave_port(jvvorn2 *vorn2, unsigned int port);
JV_EXPORT void jv_vorn2_enable_peerwave_client(jvvorn2 *vorn2);
JV_EXPORT void jv_vorn2_disable_peerwave_client(jvvorn2 *vorn2);
JV_EXPORT jv_error jv_vorn2_set_peerwave_discovery_address(jvvorn2 *vorn2, const char *address);

/* ---- channels ---- */
/* 0; 17 when already listed; 22 for a name outside the charset; 12. */
JV_EXPORT jv_error jv_vorn2_channel_register_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_channel_register_wchar(jvvorn2 *vorn2, const char16_t *channel);
JV_EXPORT void jv_vorn2_channel_unregister_all(jvvorn2 *vorn2);

/* ---- update check and downloads (an unknown channel is registered and the list fetched) ---- */
/* Fetches the update list of the registered channels; a failure keeps the previous one. */
JV_EXPORT jv_error jv_vorn2_refresh(jvvorn2 *vorn2);
/* The server's version when it differs from the held one (a lower one too), 0 when the
 * same is held, -1 on any failure. */
JV_EXPORT int64_t jv_vorn2_update_check_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT int64_t jv_vorn2_update_check_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* 0; 17 when that version is held; 115 to try later (an archive not there yet); errors. */
JV_EXPORT jv_error jv_vorn2_download_latest_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_download_latest_wchar(jvvorn2 *vorn2, const char16_t *channel);
JV_EXPORT jv_error jv_vorn2_download_version_utf8(jvvorn2 *vorn2, const char *channel, int version,
                                                  const char *cookie);
JV_EXPORT jv_error jv_vorn2_download_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version,
                                                   const char16_t *cookie);
/* The same downloads retrying a missing archive with the same or fresh options; 0 or -1. */
JV_EXPORT int jv_vorn2_fetch_version_utf8(jvvorn2 *vorn2, const char *channel, int version, const char *cookie);
JV_EXPORT int jv_vorn2_fetch_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version,
                                           const char16_t *cookie);
JV_EXPORT int jv_vorn2_update_fetch_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT int jv_vorn2_update_fetch_wchar(jvvorn2 *vorn2, const char16_t *channel);

/* ---- local store ---- */
/* Imports "header.json" with "<version>_archive" or "<version>_from_<held>_archive" from a
 * folder; 115 where a download would try later. */
JV_EXPORT jv_error jv_vorn2_get_update_from_directory_utf8(jvvorn2 *vorn2, const char *folder);
JV_EXPORT jv_error jv_vorn2_get_update_from_directory_wchar(jvvorn2 *vorn2, const char16_t *folder);
/* Re-hashes the held version and fetches broken files by digest: 0 repaired, 17 nothing broken. */
JV_EXPORT jv_error jv_vorn2_verify_and_repair_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_verify_and_repair_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* 0 when every held file matches its digest, 214 at the first that does not; changes nothing. */
JV_EXPORT jv_error jv_vorn2_check_content_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_check_content_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* Removes all but the header, its backup and the held version from the channel folder. */
JV_EXPORT jv_error jv_vorn2_clean_up_channel_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_clean_up_channel_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* Removes one version folder; the held version is 206. */
JV_EXPORT jv_error jv_vorn2_clean_up_version_utf8(jvvorn2 *vorn2, const char *channel, int version);
JV_EXPORT jv_error jv_vorn2_clean_up_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version);
/* Removes the channel folder (207 when absent); the channel stays registered. */
JV_EXPORT jv_error jv_vorn2_delete_channel_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT jv_error jv_vorn2_delete_channel_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* The held version's folder, cookie and title: new texts for jv_vorn2_free, or NULL. */
JV_EXPORT char *jv_vorn2_fetch_path_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT char16_t *jv_vorn2_fetch_path_wchar(jvvorn2 *vorn2, const char16_t *channel);
JV_EXPORT char *jv_vorn2_get_cookie_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT char16_t *jv_vorn2_get_cookie_wchar(jvvorn2 *vorn2, const char16_t *channel);
JV_EXPORT char *jv_vorn2_fetch_title_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT char16_t *jv_vorn2_fetch_title_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* The held version: above 0; -2 when it is not above 0 or beyond 32 bits; -1 without a header. */
JV_EXPORT int jv_vorn2_get_version_utf8(jvvorn2 *vorn2, const char *channel);
JV_EXPORT int jv_vorn2_get_version_wchar(jvvorn2 *vorn2, const char16_t *channel);
/* Prints the refreshed update list, one line per entry; -1 without one. */
JV_EXPORT int jv_vorn2_updates_list(jvvorn2 *vorn2);

/* Ends the running operation with 125; any thread. */
JV_EXPORT void jv_vorn2_abort(jvvorn2 *vorn2);

JV_END_DECLS

#endif
