/* jvvorn2: the update-channel client's exports as a command, for tests and diagnosis.
 *   jvvorn2 [--datadir DIR] [--url URL] [--content-url URL] [--ca FILE] COMMAND ARGS...
 * Commands: refresh, list, check CH, download-latest CH, download-version CH V COOKIE,
 * fetch-version CH V COOKIE, update-fetch CH, verify-and-repair CH, check-content CH,
 * clean-up-channel CH, clean-up-version CH V, delete-channel CH, fetch-path CH,
 * get-version CH, get-cookie CH, fetch-title CH, import DIR.
 * Prints the call's result (a number or a text, "(null)" for none) on one line; the exit
 * status is 0 once the call ran, 2 for a usage error. One thread. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvvorn2.h"

static int usage(void)
{
    fprintf(stderr, "usage: jvvorn2 [--datadir DIR] [--url URL] [--content-url URL] [--ca FILE] COMMAND ARGS...\n");
    return 2;
}

static void print_text(char *text)
{
    printf("%s\n", text != NULL ? text : "(null)");
    if (text != NULL)
        jv_vorn2_free(text);
}

/* One command; 0 once it ran, 2 for unknown commands or wrong argument counts. */
static int run(jvvorn2 *vorn2, int argc, char **argv)
{
    const char *command = argv[0];
    const char *channel = argc > 1 ? argv[1] : NULL;
    if (strcmp(command, "refresh") == 0 && argc == 1) {
        printf("%d\n", jv_vorn2_refresh(vorn2));
    } else if (strcmp(command, "list") == 0 && argc == 1) {
        jv_error error = jv_vorn2_refresh(vorn2);
        printf("%d\n", error != 0 ? error : jv_vorn2_updates_list(vorn2));
    } else if (strcmp(command, "import") == 0 && argc == 2) {
        printf("%d\n", jv_vorn2_get_update_from_directory_utf8(vorn2, argv[1]));
    } else if (argc == 2 && strcmp(command, "check") == 0) {
        printf("%" PRId64 "\n", jv_vorn2_update_check_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "download-latest") == 0) {
        printf("%d\n", jv_vorn2_download_latest_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "update-fetch") == 0) {
        printf("%d\n", jv_vorn2_update_fetch_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "verify-and-repair") == 0) {
        printf("%d\n", jv_vorn2_verify_and_repair_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "check-content") == 0) {
        printf("%d\n", jv_vorn2_check_content_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "clean-up-channel") == 0) {
        printf("%d\n", jv_vorn2_clean_up_channel_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "delete-channel") == 0) {
        printf("%d\n", jv_vorn2_delete_channel_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "get-version") == 0) {
        printf("%d\n", jv_vorn2_get_version_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "fetch-path") == 0) {
        print_text(jv_vorn2_fetch_path_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "get-cookie") == 0) {
        print_text(jv_vorn2_get_cookie_utf8(vorn2, channel));
    } else if (argc == 2 && strcmp(command, "fetch-title") == 0) {
        print_text(jv_vorn2_fetch_title_utf8(vorn2, channel));
    } else if (argc == 3 && strcmp(command, "clean-up-version") == 0) {
        printf("%d\n", jv_vorn2_clean_up_version_utf8(vorn2, channel, atoi(argv[2])));
    } else if (argc == 4 && strcmp(command, "download-version") == 0) {
        printf("%d\n", jv_vorn2_download_version_utf8(vorn2, channel, atoi(argv[2]), argv[3]));
    } else if (argc == 4 && strcmp(command, "fetch-version") == 0) {
        printf("%d\n", jv_vorn2_fetch_version_utf8(vorn2, channel, atoi(argv[2]), argv[3]));
    } else {
        return usage();
    }
    return 0;
}

int main(int argc, char **argv)
{
    jvvorn2 *vorn2 = jv_vorn2_create();
    if (vorn2 == NULL) {
        fprintf(stderr, "jvvorn2: unable to create the client\n");
        return 1;
    }
    int at = 1, status = 0;
    for (; status == 0 && at + 1 < argc && strncmp(argv[at], "--", 2) == 0; at += 2) {
        const char *option = argv[at], *value = argv[at + 1];
        jv_error error = 22;
        if (strcmp(option, "--datadir") == 0)
            error = jv_vorn2_set_datadir_utf8(vorn2, value);
        else if (strcmp(option, "--url") == 0)
            error = jv_vorn2_set_url_utf8(vorn2, value);
        else if (strcmp(option, "--content-url") == 0)
            error = jv_vorn2_set_content_url_utf8(vorn2, value);
        else if (strcmp(option, "--ca") == 0)
            error = jv_vorn2_set_ca_filename_utf8(vorn2, value);
        if (error != 0) {
            fprintf(stderr, "jvvorn2: %s %s refused (%d)\n", option, value, error);
            status = 2;
        }
    }
    if (status == 0)
        status = at < argc ? run(vorn2, argc - at, argv + at) : usage();
    jv_vorn2_destroy(vorn2);
    jv_vorn2_uninit();
    return status;
}
