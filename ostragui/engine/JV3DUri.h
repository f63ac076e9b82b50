#pragma once
// How the engine asks its host for the bytes of a resource: a request with a response
// callback, answered by the host's URI request callback on the calling thread. The callback
// object is set once at start-up, before any engine object exists; requests come from any
// thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jv3d {

template <typename T>
using shared_ptr = std::shared_ptr<T>;

struct UriResponse;

struct UriRequest {
    std::string uri;       // UTF-8
    std::string mimeType;  // the engine sets "image/png"; the host does not read it
    std::map<std::string, std::string> headers;
    std::function<void(const shared_ptr<UriResponse>&)> callback;
};

struct UriResponse {
    shared_ptr<UriRequest> request;
    std::map<std::string, std::string> headers;  // at most "Content-Type"
    shared_ptr<std::vector<unsigned char>> data;  // null when the resource could not be read
};

using UriRequestCallback = std::function<void(const shared_ptr<UriRequest>&)>;
extern UriRequestCallback uriRequestCallback;

}  // namespace jv3d
