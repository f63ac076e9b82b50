// Times, in one run and on the same files: the library's BSDIFF40 applier against Debian's
// bspatch on a 64 MiB pair made by bsdiff (target: at most 1.1x bspatch's time), and
// push-mode bzip2 decompression of a 256 MiB stream against `bzip2 -dc` (target: at most
// 1.05x). Each side runs three times; the fastest counts. A small program: the peers are
// commands, timed around the same system() call shape.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/jvlib-update/BenchTiming.h"
#include "jvlib/jvbspatch.h"
#include "jvlib/jvbzip2.h"

namespace {

using updatebench::seconds_of;
using updatebench::sh;

int discard(jvbzip2 *, const void *, int count, void *) { return count; }

bool decompress_push(const std::string &path)
{
    FILE *in = fopen(path.c_str(), "rb");
    jvbzip2 *handle = jv_bzip2_create();
    if (in == nullptr || handle == nullptr || jv_bzip2_decompress_to_callback(handle, discard, nullptr) != 0)
        return false;
    std::vector<char> buffer(1 << 20);
    size_t n;
    bool ok = true;
    while (ok && (n = fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = jv_bzip2_write(handle, buffer.data(), n) == n || jv_bzip2_get_error(handle) == 204;
    ok = ok && jv_bzip2_get_error(handle) == 204;
    jv_bzip2_destroy(handle);
    fclose(in);
    return ok;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/jvupdatebenchXXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string d = pattern;
    printf("making the files in %s (bsdiff on 64 MiB takes a while)\n", d.c_str());
    fflush(stdout);
    if (!sh("cd " + d + " && python3 -c '\n"
            "import random\n"
            "r = random.Random(5)\n"
            "block = bytes(r.getrandbits(8) for _ in range(1 << 20))\n"
            "old = bytearray(block * 64)\n"
            "for k in range(64): old[k << 20:(k << 20) + 8] = k.to_bytes(8, \"little\")\n"
            "new = bytearray(old)\n"
            "for _ in range(200):\n"
            "    at = r.randrange(len(new)); new[at:at + 100] = bytes(r.getrandbits(8) for _ in range(100))\n"
            "open(\"old\", \"wb\").write(old); open(\"new\", \"wb\").write(new)\n"
            "' && bsdiff old new patch && head -c 268435456 /dev/urandom | base64 -w 100 | head -c 268435456 > text "
            "&& bzip2 -k text")) {
        fprintf(stderr, "making the files failed\n");
        return 1;
    }
    double ours_patch = seconds_of([&] {
        jvbspatch *context = jv_bspatch_create();
        bool ok = jv_bspatch_patch_utf8(context, (d + "/old").c_str(), (d + "/ours").c_str(), (d + "/patch").c_str()) == 0;
        jv_bspatch_destroy(context);
        return ok;
    });
    double theirs_patch = seconds_of([&] { return sh("bspatch " + d + "/old " + d + "/theirs " + d + "/patch"); });
    bool same = sh("cmp " + d + "/ours " + d + "/new && cmp " + d + "/theirs " + d + "/new");
    double ours_bz = seconds_of([&] { return decompress_push(d + "/text.bz2"); });
    double theirs_bz = seconds_of([&] { return sh("bzip2 -dc " + d + "/text.bz2 > /dev/null"); });
    printf("patch 64 MiB: library %.3f s, bspatch %.3f s, ratio %.2f (target <= 1.10), outputs %s\n", ours_patch,
           theirs_patch, ours_patch / theirs_patch, same ? "equal" : "DIFFER");
    printf("bzip2 256 MiB push: library %.3f s, bzip2 -dc %.3f s, ratio %.2f (target <= 1.05)\n", ours_bz, theirs_bz,
           ours_bz / theirs_bz);
    sh("rm -rf " + d);
    return same && ours_patch > 0 && ours_bz > 0 ? 0 : 1;
}
