#pragma once
// Reads one response as libcurl hands it over: header lines (status line first) and body
// chunks, into a ResponseCallbackArgs. One transfer, on the session's worker thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/http/HttpTypes.h"

namespace Corvalt {
namespace HLX {

// The tag of the session's log lines, its parser's included: the session's class and the method.
inline std::string sessionLogTag(const char* method) { return std::string("Corvalt::HLX::HttpSessionPrivate::") + method; }

class HttpResponseParser {
public:
    explicit HttpResponseParser(ResponseCallbackArgs& args) : args_(args) {}

    // libcurl's header callback: one line with its line end. Returns the bytes taken; a
    // result other than `length` makes libcurl abort the transfer.
    std::size_t processResponseHeader(const char* data, std::size_t length);
    // libcurl's write callback: one body chunk. A body, as decoded, is refused past
    // kMaxBodyBytes: a small compressed or chunked answer may otherwise unfold without end.
    std::size_t writeResponseData(const char* data, std::size_t length);
    static constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;

    // The decimal number at the start of `text`: leading blanks and a sign allowed, trailing
    // text ignored. False when there is no digit or the number is outside 32 bits.
    static bool parseLeadingInt32(const std::string& text, int32_t& value);

private:
    std::size_t parseStatusLine(const std::string& line);
    std::size_t parseHeaderLine(const std::string& line);

    ResponseCallbackArgs& args_;
    // libcurl decodes a Content-Encoding, so the declared length no longer bounds the body.
    bool contentEncoded_ = false;
};

}  // namespace HLX
}  // namespace Corvalt
