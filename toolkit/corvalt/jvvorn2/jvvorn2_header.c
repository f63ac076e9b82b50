/* Version headers of the update channel: the JSON form parsed all or nothing, where a
 * channel's files lie below the data folder, "header.json" stored through ".tmp" and kept
 * as ".bak", and lookups by digest. A header names local paths, so its channel, file names
 * and path components are held to forms that stay inside the version folder. Headers
 * belong to their maker; no locking. */
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvpath.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* Lies directly in the channel's folder, beside the folders of the versions, and so names the one
   version that is in force. */
#define HEADER_NAME "header.json"

/* Returns 1 for an acceptable name and 0 otherwise, including NULL, which counts as length 0. The
   ranges are spelled out, so the result does not depend on the locale. "beta_2" passes, while
   "a/b", ".." and an empty name fail; dots and separators are refused, so the name is a single
   folder below the data folder. */
int jvvorn2_channel_name_valid(const char *channel)
{
    size_t length = channel != NULL ? strlen(channel) : 0;
    int valid = length >= 1 && length <= 256;
    for (size_t k = 0; k < length && valid; k++) {
        char c = channel[k];
        valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
    if (!valid)
        JV_LOG(JV_LOG_LEVEL_INPUT, "channel name '%s' is not 1 to 256 letters, digits, '-' or '_'",
               channel != NULL ? channel : "(null)");
    return valid;
}

/* All fields start as zero, so jvvorn2_file_destroy can also take an entry that was only partly
   filled. */
jvvorn2_file *jvvorn2_file_create(void)
{
    jvvorn2_file *file = jv_calloc(1, sizeof *file);
    if (file == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 file");
    return file;
}

/* Accepts NULL. The entry must have been taken off its list first, since the list is not touched
   here. */
void jvvorn2_file_destroy(jvvorn2_file *file)
{
    if (file == NULL)
        return;
    jv_free(file->filename);
    jv_free(file->sha256);
    if (file->path != NULL)
        jv_path_destroy(file->path);
    jv_free(file);
}

/* Takes the head again in each round, so no pointer to a destroyed entry is followed. The list
   holds the entries by their leading link, which is why a link can be cast to a file here and in
   the lookups. */
void jvvorn2_file_list_destroy(jvlist *list)
{
    if (list == NULL)
        return;
    while (list->head != NULL) {
        jvvorn2_file *file = (jvvorn2_file *)list->head;
        jv_list_remove(list, file);
        jvvorn2_file_destroy(file);
    }
    jv_list_destroy(list);
}

/* Also cleans up after a parse that stopped halfway. The type, title and cookie strings belong to
   the JSON context and vanish with it, so they are not freed on their own and must not be used
   afterwards. */
void jvvorn2_header_destroy(jvvorn2_header *header)
{
    if (header == NULL)
        return;
    jv_free(header->versionstring);
    if (header->json != NULL)
        jv_json_destroy(header->json);
    jv_free(header->jsonstring);
    jvvorn2_file_list_destroy(header->filelist);
    jv_free(header);
}

/* A string member of node (NULL: the root), or NULL when missing or not a string. */
static const char *string_member(jvjson *json, const jvjsonnode *node, const char *name)
{
    /* The string found belongs to the JSON context; the caller copies it if it has to outlive
       that. */
    const jvjsonnode *member = NULL;
    const char *value = NULL;
    if (jv_json_node_fetch_node_const(json, node, &member, name, (const char *)NULL) != 0 ||
        !jv_json_is_string(json, member) || jv_json_node_fetch_string(json, member, &value, (const char *)NULL) != 0)
        return NULL;
    return value;
}

/* An integer member (not a number in a string, not a fraction). */
static int integer_member(jvjson *json, const jvjsonnode *node, const char *name, int64_t *value)
{
    const jvjsonnode *member = NULL;
    return jv_json_node_fetch_node_const(json, node, &member, name, (const char *)NULL) == 0 &&
                   jv_json_is_integer(json, member) &&
                   jv_json_node_fetch_int64(json, member, value, (const char *)NULL) == 0
               ? 0
               : -1;
}

/* A name that stays inside its folder: not empty, ".", "..", and without "/" or "\". */
static int component_refused(const char *name)
{
    return name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/') != NULL ||
           strchr(name, '\\') != NULL;
}

/* Fills one entry from its JSON object and returns -1 at the first problem. Fields set before that
   stay in the entry, which is already in the header's list and is freed together with the header. */
static int parse_file(jvjson *json, const jvjsonnode *element, jvvorn2_file *file)
{
    const char *name = string_member(json, element, "filename");
    if (name == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch filename field from the json header");
        return -1;
    }
    if ((file->filename = jv_strdup(name)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 file context");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "filename %s", name);
    if (component_refused(name)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "filename '%s' contains path separators which is not allowed", name);
        return -1;
    }
    int64_t size = 0;
    /* The range is checked before the value is narrowed to 32 bits: 3000000000 is above the limit
       of 2147483647 and is refused instead of turning negative. Negative sizes pass, so users of
       the field have to test the sign. */
    if (integer_member(json, element, "size", &size) != 0 || size < INT32_MIN || size > INT32_MAX) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch size field from the json header");
        return -1;
    }
    file->size = (int32_t)size;
    JV_LOG(JV_LOG_LEVEL_TRACE, "size %ld", (long)file->size);
    /* The path is optional. If it is missing, not an array or an empty array, file->path stays
       NULL and the file lies directly in the version folder. */
    const jvjsonnode *path = NULL;
    const jvjsonnode *component = NULL;
    if (jv_json_node_fetch_node_const(json, element, &path, "path", (const char *)NULL) == 0 &&
        jv_json_is_array(json, path) &&
        jv_json_node_fetch_node_const(json, path, &component, "#", 0UL, (const char *)NULL) == 0) {
        if ((file->path = jv_path_create()) == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create path context");
            return -1;
        }
        /* Each component is checked before it is appended, so the path never holds a part that
           could lead upwards or hide a separator. */
        for (; component != NULL; component = jv_json_node_fetch_next_const(json, component)) {
            const char *text = NULL;
            if (!jv_json_is_string(json, component) ||
                jv_json_node_fetch_string(json, component, &text, (const char *)NULL) != 0) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch path name string");
                return -1;
            }
            /* "." stays where it is; anything that could leave the folder is refused */
            if (strcmp(text, "..") == 0 || strchr(text, '/') != NULL || strchr(text, '\\') != NULL) {
                JV_LOG(JV_LOG_LEVEL_INPUT, "path component '%s' is disallowed", text);
                return -1;
            }
            if (jv_path_append(file->path, text) != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to append path name component");
                return -1;
            }
        }
    }
    /* The digest is mandatory because the lookups pass it to strcmp, which cannot take NULL. */
    const char *sha256 = string_member(json, element, "sha256");
    if (sha256 == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch sha256 field from the json header");
        return -1;
    }
    if ((file->sha256 = jv_strdup(sha256)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 file context");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "sha256 %s", sha256);
    return 0;
}

/* Fills the header step by step and returns -1 at the first failure, leaving a partial header that
   jvvorn2_header_parse destroys. The file list must already exist. */
static int parse_into(jvvorn2_header *header, const char *text)
{
    if ((header->json = jv_json_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create json context");
        return -1;
    }
    /* The text is kept for the life of the header, as jvvorn2_header_store writes exactly this
       string back. */
    if ((header->jsonstring = jv_strdup(text)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to copy the json string");
        return -1;
    }
    jvjson *json = header->json;
    if (jv_json_parse(json, header->jsonstring) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "parsing json response failed");
        return -1;
    }
    if ((header->typestring = string_member(json, NULL, "type")) == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch type field from header");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "type %s", header->typestring);
    /* the channel names a folder and URL path parts */
    if (!jvvorn2_channel_name_valid(header->typestring))
        return -1;
    if (integer_member(json, NULL, "version", &header->version) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch version field from header");
        return -1;
    }
    /* The decimal text is the name of the version folder: version 42 lies in "42". Unlike the
       strings taken from the JSON context, it is owned by the header. */
    if ((header->versionstring = jv_i64tostr(header->version)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for version string");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "version %s", header->versionstring);
    if ((header->title = string_member(json, NULL, "title")) == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch title field from header");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "title %s", header->title);
    if ((header->cookie = string_member(json, NULL, "cookie")) == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to fetch cookie field from header");
        return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "cookie %s", header->cookie);
    const jvjsonnode *files = NULL;
    if (jv_json_fetch_node_const(json, &files, "files", (const char *)NULL) != 0 || !jv_json_is_array(json, files)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no files array in the json header");
        return -1;
    }
    const jvjsonnode *element = NULL;
    /* An empty array has no element 0, so the fetch fails. That is not an error: the loop is
       skipped and the header is valid without files. */
    if (jv_json_node_fetch_node_const(json, files, &element, "#", 0UL, (const char *)NULL) != 0)
        element = NULL;
    unsigned long index = 0;
    for (; element != NULL; element = jv_json_node_fetch_next_const(json, element), index++) {
        if (!jv_json_is_object(json, element)) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "file #%lu is not an object", index);
            return -1;
        }
        jvvorn2_file *file = jvvorn2_file_create();
        if (file == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create vorn2 file context");
            return -1;
        }
        /* Added before it is parsed, so that destroying the header also frees an entry whose
           parsing fails. */
        jv_list_add_tail(header->filelist, file);
        JV_LOG(JV_LOG_LEVEL_TRACE, "file #%lu", index);
        if (parse_file(json, element, file) != 0)
            return -1;
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "end of files in the header");
    return 0;
}

/* Returns a complete header, which the caller frees with jvvorn2_header_destroy, or NULL with
   nothing left allocated. The text is copied, so the caller may free its own at once. It must not
   be NULL. */
jvvorn2_header *jvvorn2_header_parse(const char *json)
{
    JV_ASSERT(json != NULL);
    jvvorn2_header *header = jv_calloc(1, sizeof *header);
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 header");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create vorn2 header context");
        return NULL;
    }
    if ((header->filelist = jv_list_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for vorn2 header file list");
        /* Nothing but the structure itself exists yet, and the full destroy expects no more than
           this, so a plain free is enough. */
        jv_free(header);
        return NULL;
    }
    if (parse_into(header, json) != 0) {
        jvvorn2_header_destroy(header);
        return NULL;
    }
    return header;
}

/* Joins the data folder, channel and file name without checking them; the caller passes a valid
   channel and frees the result. */
char *jvvorn2_channel_file_path(jvvorn2 *vorn2, const char *channel, const char *filename)
{
    char *path = jv_strdupf("%s%c%s%c%s", vorn2->datadir, JVVORN2_SEPARATOR, channel, JVVORN2_SEPARATOR, filename);
    if (path == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for channel file path name");
    return path;
}

char *jvvorn2_header_path(jvvorn2 *vorn2, const char *channel)
{
    return jvvorn2_channel_file_path(vorn2, channel, HEADER_NAME);
}

/* Builds the place of a file as data folder, channel, version, optional path and file name. With
   channel "beta", version 42, path "bin" and name "a.txt" it ends in "beta", "42", "bin/a.txt".
   The caller frees the result; NULL means lack of memory. */
char *jvvorn2_file_path(jvvorn2 *vorn2, const jvvorn2_header *header, const jvvorn2_file *file)
{
    const char *path = file->path != NULL ? jv_path_peek(file->path) : NULL;
    /* An entry with a path whose text cannot be had is a failure. Treating it like an entry
       without a path would place the file in the wrong folder. */
    if (file->path != NULL && path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the file name");
        return NULL;
    }
    /* An empty path counts as none, otherwise a second separator would stand before the file name. */
    int has_path = path != NULL && path[0] != '\0';
    char *name = jv_strdupf("%s%c%s%c%s%c%s%s%s", vorn2->datadir, JVVORN2_SEPARATOR, header->typestring,
                            JVVORN2_SEPARATOR, header->versionstring, JVVORN2_SEPARATOR, has_path ? path : "",
                            has_path ? "/" : "", file->filename);
    if (name == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the file name");
    return name;
}

/* The header parsed from one file, or NULL (unreadable: no log). */
static jvvorn2_header *load_file(const char *path, int with_backup)
{
    void *data = NULL;
    size_t length = 0;
    int read = with_backup ? jv_utf8file_data_load_with_backup(path, &data, &length)
                           : jv_utf8file_data_load(path, &data, &length);
    if (read != 0)
        return NULL;
    jvvorn2_header *header = NULL;
    /* the text must be one NUL-free string */
    char *text = jv_strndup(data, length);
    /* A NUL inside the data makes the string shorter than the file: with one at index 4 of 10
       bytes, strlen gives 4 and the file is refused instead of being parsed up to that point. */
    if (text != NULL && strlen(text) == length)
        header = jvvorn2_header_parse(text);
    if (header == NULL)
        JV_LOG(JV_LOG_LEVEL_INPUT, "parsing failed for '%s'", path);
    jv_free(text);
    jv_free(data);
    return header;
}

/* Returns the channel's header, owned by the caller, or NULL when neither the file nor its backup
   gives a valid one. The channel name must have been checked before. */
jvvorn2_header *jvvorn2_header_load(jvvorn2 *vorn2, const char *channel)
{
    char *path = jvvorn2_header_path(vorn2, channel);
    if (path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch the header path name");
        return NULL;
    }
    jvvorn2_header *header = load_file(path, 1);
    /* a damaged file (a store cut short by a crash) still leaves the previous header */
    if (header == NULL) {
        /* The first attempt may have read the file well and failed only in parsing, so the backup
           is tried here by name. It is loaded without a further fallback, as it has no backup of
           its own. */
        char *backup = jv_strdupf("%s.bak", path);
        if (backup != NULL && jv_utf8file_exists(backup))
            header = load_file(backup, 0);
        jv_free(backup);
    }
    jv_free(path);
    return header;
}

/* Writes the text the header was parsed from, not a new rendering of its fields, so changes to the
   structure in memory are not stored. Returns 12 for lack of memory and 203 when the file could
   not be saved. */
jv_error jvvorn2_header_store(jvvorn2 *vorn2, const jvvorn2_header *header)
{
    JV_ASSERT(header->jsonstring != NULL);
    char *path = jvvorn2_header_path(vorn2, header->typestring);
    if (path == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch the header path name");
        return 12;
    }
    jv_error result = 0;
    if (jv_utf8file_data_save_with_backup(path, header->jsonstring, strlen(header->jsonstring)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to store header information for channel '%s'", header->typestring);
        result = 203;
    }
    jv_free(path);
    return result;
}

/* Returns the first entry with this digest ahead of stop, or NULL. For entries A, B and C, where A
   and C share a digest, a search with stop C finds A and one with stop A finds nothing. The
   comparison is exact, so digests that differ in letter case do not match. The entry stays in the
   list's ownership. */
jvvorn2_file *jvvorn2_file_list_find_before(jvlist *list, const char *sha256, const jvvorn2_file *stop)
{
    for (jvlistlink *link = list->head; link != NULL && link != (const jvlistlink *)stop; link = link->next) {
        jvvorn2_file *file = (jvvorn2_file *)link;
        if (strcmp(file->sha256, sha256) == 0) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "a matching hash '%s' found", sha256);
            return file;
        }
    }
    return NULL;
}

jvvorn2_file *jvvorn2_file_list_find(jvlist *list, const char *sha256)
{
    /* With no stop entry the search runs to the end of the list. */
    return jvvorn2_file_list_find_before(list, sha256, NULL);
}

jvvorn2_file *jvvorn2_header_find_file(jvvorn2_header *header, const char *sha256)
{
    return jvvorn2_file_list_find(header->filelist, sha256);
}

/* The file must be an entry of this same header; one from another list is never met as the stop,
   and the whole list would be searched. */
jvvorn2_file *jvvorn2_header_find_earlier_file(jvvorn2_header *header, const char *sha256, const jvvorn2_file *file)
{
    return jvvorn2_file_list_find_before(header->filelist, sha256, file);
}
