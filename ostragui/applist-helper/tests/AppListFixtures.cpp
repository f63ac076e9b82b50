/*
 * Makes and checks PNG files by running python3 and pngfix through a shell, and builds the catalog
 * rows and folders that go with them. The scripts are string constants; runPython saves the chosen
 * one under the state root and passes it a path and, for the writers, a size. Because that script
 * path is shared, calls within one state root must not overlap. Failures come back as false or as
 * an empty result, so callers have to check.
 */
#include "AppListFixtures.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace applisttest {
namespace {

// Row y uses filter y % 5, so five rows are enough to cover all filters. Predictions use
// unfiltered neighbours, with zeros left of the row and above the first one. Pixel (1, 2) is 5,
// 14, 5, 43. Alpha varies too, so a decoder that premultiplied colours would give different bytes.
const char kPngWriter[] = R"PY(
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
def px(x, y):
    return bytes(((x * 5) & 255, (y * 7) & 255, (x * y + 3) & 255, (40 + x + y) & 255))
def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
raw = b''; prev = bytes(w * 4)
for y in range(h):
    row = b''.join(px(x, y) for x in range(w)); f = y % 5; out = bytearray()
    for i in range(len(row)):
        a = row[i - 4] if i >= 4 else 0; b = prev[i]; c = prev[i - 4] if i >= 4 else 0
        pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
        out.append((row[i] - pred) & 255)
    raw += bytes((f,)) + bytes(out); prev = row
data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
open(path, 'wb').write(data)
)PY";

// The IHDR chunk is whole and has a correct CRC, so a decoder can read the claimed size. The slice
// keeps 20 bytes of the IDAT chunk and no IEND follows.
const char kHeaderOnlyWriter[] = R"PY(
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
data += chunk(b'IDAT', zlib.compress(b'\0' * 64))[:20]
open(path, 'wb').write(data)
)PY";

// Reads chunks, inflates IDAT, undoes the five row filters: independent of libpng.
const char kPngReader[] = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read(); pos = 8; idat = b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': w, h = struct.unpack('>II', body[:8])
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw = zlib.decompress(idat); stride = w * 4; prev = bytearray(stride); out = bytearray()
def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
for y in range(h):
    f = raw[y * (stride + 1)]; line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 4] if i >= 4 else 0; b = prev[i]; c = prev[i - 4] if i >= 4 else 0
        line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[f]) & 255
    out += line; prev = line
sys.stdout.buffer.write(bytes(out))
)PY";

// args reach the shell as they are, so callers quote paths. The output is stored even when the
// script fails, but stays untouched when the script file cannot be written.
bool runPython(const char* script, const std::string& args, std::string* output = nullptr) {
    const std::string scriptPath = plat::statePath("fixture.py");
    if (!writeAll(scriptPath, script)) return false;
    const jvtest::CommandResult r = jvtest::runCommand("python3 '" + scriptPath + "' " + args);
    if (output) *output = r.output;
    return r.exitCode == 0;
}

}  // namespace

std::string scratchFolder(const std::string& name) {
    const std::string path = plat::statePath("scratch/" + name);
    plat::makeDirectories(path);
    return path;
}

bool writeRgbaPng(const std::string& path, int width, int height) {
    return runPython(kPngWriter, "'" + path + "' " + std::to_string(width) + " " + std::to_string(height));
}

bool writeHeaderOnlyPng(const std::string& path, int width, int height) {
    return runPython(kHeaderOnlyWriter, "'" + path + "' " + std::to_string(width) + " " + std::to_string(height));
}

std::vector<uint8_t> pythonPixels(const std::string& path) {
    std::string output;
    if (!runPython(kPngReader, "'" + path + "'", &output)) return {};
    return std::vector<uint8_t>(output.begin(), output.end());
}

// A pngfix that is not installed also yields false, since the shell then exits with a nonzero
// code.
bool pngfixAccepts(const std::string& path) {
    return jvtest::runCommand("pngfix -q '" + path + "' >/dev/null 2>&1").exitCode == 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Flushing before the check lets an error in writing buffered data reach the result. Parent
// folders must already exist.
bool writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// familyName is not set here, and installedLocation is just a string: no such folder is created.
plat::Package package(const std::string& fullName, const std::string& displayName, const std::string& publisher,
                      bool framework, bool resource, const std::string& logo) {
    plat::Package p;
    p.fullName = plat::toUtf16(fullName);
    p.displayName = plat::toUtf16(displayName);
    p.publisherDisplayName = plat::toUtf16(publisher);
    p.isFramework = framework;
    p.isResourcePackage = resource;
    p.logo = logo;
    p.installedLocation = "/opt/packages/" + fullName;
    return p;
}

}  // namespace applisttest
