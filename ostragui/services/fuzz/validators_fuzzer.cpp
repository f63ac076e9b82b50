// Feeds the downloader's validator reading the headers a server controls. Input: three
// values separated by "\n" for "Cache-Control", "Expires" and "ETag".
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/QtFileDownloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"Cache-Control", "Expires", "ETag"};
    std::map<std::string, std::string> headers;
    std::size_t position = 0;
    for (const char* name : names) {
        if (position > input.size()) break;
        std::size_t end = input.find('\n', position);
        if (end == std::string::npos) end = input.size();
        headers[name] = input.substr(position, end - position);
        position = end + 1;
    }
    qint64 expiration = 0;
    QString etag;
    QtFileDownloader::handleResponseHeaders(headers, expiration, etag);
    return 0;
}
