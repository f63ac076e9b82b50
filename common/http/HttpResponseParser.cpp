#include "common/http/HttpResponseParser.h"

#include <strings.h>

#include <limits>

#include "common/logging/HLXLogLine.h"

namespace Corvalt {
namespace HLX {

namespace {

std::string upToLineEnd(const std::string& text) {
    const std::size_t end = text.find("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

bool HttpResponseParser::parseLeadingInt32(const std::string& text, int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int64_t number = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -number : number);
    return true;
}

std::size_t HttpResponseParser::processResponseHeader(const char* data, std::size_t length) {
    const std::string line(data, length);
    if (args_.statusCode == 0) {
        if (line.size() >= 5 && line.compare(0, 5, "HTTP/") == 0) return parseStatusLine(line);
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag("processResponseHeader").c_str()) << "status not yet received";
        return length;
    }
    return parseHeaderLine(line);
}

std::size_t HttpResponseParser::parseStatusLine(const std::string& line) {
    // Only the first two spaces split: the reason phrase may hold more.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second == std::string::npos) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("parseStatusLine").c_str()) << "Invalid status line: " << upToLineEnd(line);
        return 0;
    }
    const std::string code = line.substr(first + 1, second - first - 1);
    int32_t status = 0;
    if (!parseLeadingInt32(code, status)) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("parseStatusLine").c_str()) << "Invalid status code: " << code;
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("parseStatusLine").c_str()) << "Invalid status line: " << upToLineEnd(line);
        return 0;
    }
    args_.statusCode = status;
    args_.statusLine = upToLineEnd(line);
    return line.size();
}

std::size_t HttpResponseParser::parseHeaderLine(const std::string& line) {
    const std::size_t separator = line.find(": ");
    if (separator == std::string::npos) return line.size();
    const std::string name = line.substr(0, separator);
    const std::string value = upToLineEnd(line.substr(separator + 2));
    args_.headers[name] = value;
    if (strcasecmp(name.c_str(), "Content-Encoding") == 0) contentEncoded_ = true;

    // Only a Content-Length that is the last name-value line leaves a limit behind.
    args_.contentLength = 0;
    if (name == "Content-Length") {
        int32_t declared = 0;
        if (!parseLeadingInt32(value, declared)) {
            HLXLogLine(JV::LogLevel::Error, sessionLogTag("parseHeaderLine").c_str()) << "Invalid Content-Length: " << value;
        } else if (declared < 0) {
            HLXLogLine(JV::LogLevel::Warning, sessionLogTag("parseHeaderLine").c_str()) << "Negative Content-Length: " << value;
        } else {
            args_.contentLength = declared;
        }
    }
    return line.size();
}

std::size_t HttpResponseParser::writeResponseData(const char* data, std::size_t length) {
    const bool limited = args_.contentLength > 0 && !contentEncoded_;
    if (limited && args_.body.size() + length > static_cast<std::size_t>(args_.contentLength)) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("writeResponseData").c_str()) << "Content-Length exceeded";
        return 0;
    }
    if (args_.body.size() + length > kMaxBodyBytes) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("writeResponseData").c_str())
            << "Response body over " << kMaxBodyBytes << " bytes";
        return 0;
    }
    args_.body.insert(args_.body.end(), data, data + length);
    return length;
}

}  // namespace HLX
}  // namespace Corvalt
