#include "common/http/HttpSessionPrivate.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "common/http/HttpResponseParser.h"
#include "common/logging/HLXLogLine.h"

namespace Corvalt {
namespace HLX {

namespace {

// A refused option is logged and the request still goes out.
template <typename T>
void setOption(CURL* handle, CURLoption option, T value, const char* method) {
    const CURLcode code = curlLibrary()->easySetopt(handle, option, value);
    if (code != CURLE_OK) {
        HLXLogLine(JV::LogLevel::Warning, sessionLogTag(method).c_str())
            << "Failed to set curl option: " << static_cast<int>(option) << ", err: " << static_cast<int>(code);
    }
}

CURLcode globalInitResult() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] {
        const CurlLibrary* library = curlLibrary();
        result = library ? library->globalInit(CURL_GLOBAL_ALL) : CURLE_FAILED_INIT;
    });
    return result;
}

bool isSafeHeaderText(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// "Name: value"; an empty value goes out as "Name;", libcurl's form for an empty header
// ("Name:" alone would remove the header instead of sending it).
void appendHeader(CurlHeaderList& list, const std::string& name, const std::string& value) {
    if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value) ||
        name.find_first_of(":; ") != std::string::npos) {
        HLXLogLine(JV::LogLevel::Warning, sessionLogTag("doSendRequest").c_str()) << "Header refused, name: " << name;
        return;
    }
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* extended = curlLibrary()->slistAppend(list.get(), line.c_str());
    if (!extended) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("doSendRequest").c_str()) << "Failed to add header: " << name;
        return;
    }
    list.release();
    list.reset(extended);
}

size_t headerCallback(char* data, size_t size, size_t count, void* userPointer) {
    return static_cast<HttpResponseParser*>(userPointer)->processResponseHeader(data, size * count);
}

size_t writeCallback(char* data, size_t size, size_t count, void* userPointer) {
    return static_cast<HttpResponseParser*>(userPointer)->writeResponseData(data, size * count);
}

int32_t errorKindOf(CURLcode code) {
    if (code == CURLE_OK) return kTransportOk;
    if (code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER || code == CURLE_PEER_FAILED_VERIFICATION)
        return kTransportTlsFailure;
    return kTransportFailure;
}

}  // namespace

HttpSessionPrivate::~HttpSessionPrivate() { teardown(); }

bool HttpSessionPrivate::init(std::shared_ptr<HttpSessionConfiguration> newConfiguration, const std::string& caPem) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    configuration = std::move(newConfiguration);
    const CURLcode code = globalInitResult();
    if (code != CURLE_OK) {
        HLXLogLine(JV::LogLevel::Fatal, "Corvalt::HLX::HttpSession::init") << "Failed to init curl. err: " << static_cast<int>(code);
        return false;
    }
    if (!caPem.empty() && !initCACertificate(caPem)) {
        HLXLogLine(JV::LogLevel::Warning, "Corvalt::HLX::HttpSession::init") << "Failed to set CA certs for HTTPS session";
        return false;
    }
    createCurl();
    return curl != nullptr;
}

bool HttpSessionPrivate::isInitialized() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return configuration && curl;
}

void HttpSessionPrivate::createCurl() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    cleanupInProgress = false;
    if (curl) return;
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag("createCurl").c_str()) << "Doing curl init";
    const CurlLibrary* library = curlLibrary();
    curl.reset(library ? library->easyInit() : nullptr);
    if (!curl) {
        HLXLogLine(JV::LogLevel::Error, sessionLogTag("createCurl").c_str()) << "curl_easy_init failed";
        return;
    }
    CURL* handle = curl.get();
    setOption(handle, CURLOPT_NOPROGRESS, 1L, "createCurl");
    setOption(handle, CURLOPT_TCP_KEEPALIVE, 1L, "createCurl");
    setOption(handle, CURLOPT_TCP_KEEPIDLE, 120L, "createCurl");
    setOption(handle, CURLOPT_TCP_KEEPINTVL, 60L, "createCurl");
    // The worker is not the main thread: no signals from name resolution.
    setOption(handle, CURLOPT_NOSIGNAL, 1L, "createCurl");
    // HTTP/2 would hand the headers over in lower case, which exact-name lookups never find.
    setOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "createCurl");
    // A cached certificate store would keep CAs added by the TLS-context callback after the
    // list was replaced; every connection builds its store afresh.
    setOption(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L, "createCurl");
    setOption(handle, CURLOPT_OPENSOCKETFUNCTION, &HttpSessionPrivate::openSocket, "createCurl");
    setOption(handle, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this), "createCurl");
    setOption(handle, CURLOPT_CLOSESOCKETFUNCTION, &HttpSessionPrivate::closeSocket, "createCurl");
    setOption(handle, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this), "createCurl");
}

void HttpSessionPrivate::cleanupCurrentCurl() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    cleanupInProgress = true;
    if (!curl) return;
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag("cleanupCurrentCurl").c_str()) << "reset curl";
    setOption(curl.get(), CURLOPT_SSL_CTX_FUNCTION, static_cast<curl_ssl_ctx_callback>(nullptr), "cleanupCurrentCurl");
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag("cleanupCurrentCurl").c_str()) << "cleanup curl";
    curl.reset();
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag("cleanupCurrentCurl").c_str()) << "curl closing completed";
}

void HttpSessionPrivate::teardown() {
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag("teardown").c_str()) << "Delete HTTP session";
    cleanupInProgress = true;
    {
        // Shut down, never close: the descriptors stay libcurl's until it closes them.
        std::lock_guard<std::mutex> lock(socketMutex);
        socketsRefused = true;
        for (curl_socket_t socket : openSockets) {
            HLXLogLine(JV::LogLevel::Debug, sessionLogTag("teardown").c_str()) << "Shutdown curl active socket";
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        workerStop = true;
    }
    workerWake.notify_all();
    if (worker.joinable()) {
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag("teardown").c_str()) << "wait request task";
        worker.join();
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (curl) {
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag("teardown").c_str()) << "cleanup curl";
        curl.reset();
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag("teardown").c_str()) << "curl closing completed";
    }
    queue.clear();
    currentRequest.reset();
}

bool HttpSessionPrivate::queueRequest(std::shared_ptr<HttpRequest> request) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!isInitialized()) {
        HLXLogLine(JV::LogLevel::Info, "Corvalt::HLX::HttpSession::queueRequest") << "Not initialized, cannot send request";
        return false;
    }
    if (!request || !request->options()) {
        HLXLogLine(JV::LogLevel::Warning, "Corvalt::HLX::HttpSession::queueRequest") << "Request without options, ignored";
        return false;
    }
    queue.push_back(request);
    if (currentRequest) return true;

    if (reinitPending) {
        HLXLogLine(JV::LogLevel::Info, "Corvalt::HLX::HttpSession::queueRequest") << "Doing curl reinitialization";
        reinitPending = false;
        const HLXIdentity waiting = pendingIdentity;
        pendingIdentity = HLXIdentity();
        if (!setIdentity(waiting, true)) {
            HLXLogLine(JV::LogLevel::Error, "Corvalt::HLX::HttpSession::queueRequest") << "Failed to set pending identity";
            queue.pop_back();  // refused: it is neither sent nor called back
            return false;
        }
        cleanupCurrentCurl();
        createCurl();
        if (!curl) {
            queue.pop_back();
            return false;
        }
        HLXLogLine(JV::LogLevel::Info, "Corvalt::HLX::HttpSession::queueRequest") << "Curl reinitialization done";
    }
    return startNextRequest();
}

bool HttpSessionPrivate::startNextRequest() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (queue.empty() || cleanupInProgress) {
        currentRequest.reset();
        return false;
    }
    // An identity set while a transfer ran (typically from its own callback, which then
    // queues the request that needs it) is put in place before the next transfer, not only
    // when a request finds the session idle.
    if (reinitPending) {
        reinitPending = false;
        const HLXIdentity waiting = pendingIdentity;
        pendingIdentity = HLXIdentity();
        if (setIdentity(waiting, true)) {
            cleanupCurrentCurl();
            createCurl();
        } else {
            HLXLogLine(JV::LogLevel::Error, "Corvalt::HLX::HttpSession::startNextRequest") << "Failed to set pending identity";
        }
        if (!curl) {
            currentRequest.reset();
            return false;
        }
    }
    currentRequest = queue.front();
    queue.pop_front();
    workerHasRequest = true;
    if (!worker.joinable()) worker = std::thread(&HttpSessionPrivate::workerLoop, this);
    workerWake.notify_one();
    return true;
}

void HttpSessionPrivate::workerLoop() {
    std::unique_lock<std::recursive_mutex> lock(mutex);
    for (;;) {
        workerWake.wait(lock, [this] { return workerStop || workerHasRequest; });
        if (workerStop) return;
        workerHasRequest = false;
        std::shared_ptr<HttpRequest> request = currentRequest;
        std::shared_ptr<HttpSessionConfiguration> config = configuration;
        CURL* handle = curl.get();
        // The transfer and the callback run without `mutex`: queueRequest never waits.
        lock.unlock();
        const bool carryOn = doSendRequest(handle, request, config);
        request.reset();
        lock.lock();
        currentRequest.reset();
        if (!carryOn) return;
        startNextRequest();
    }
}

bool HttpSessionPrivate::doSendRequest(CURL* handle, const std::shared_ptr<HttpRequest>& request,
                                       const std::shared_ptr<HttpSessionConfiguration>& config) {
    ResponseCallbackArgs args;
    HttpResponseParser parser(args);
    const std::shared_ptr<HttpRequestOptions> options = request->options();

    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (caCertificates.empty() && options->url.compare(0, 5, "https") == 0)
            HLXLogLine(JV::LogLevel::Warning, sessionLogTag("doSendRequest").c_str()) << "CA certificate bundle not set";
    }

    CurlHeaderList headerList;
    if (config) {
        for (const auto& header : config->headersCopy()) appendHeader(headerList, header.first, header.second);
    }
    for (const auto& header : options->headers) appendHeader(headerList, header.first, header.second);

    const char* method = "doSendRequest";
    setOption(handle, CURLOPT_URL, options->url.c_str(), method);
    setOption(handle, CURLOPT_SSLCERTTYPE, "PEM", method);
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L, method);
    if (options->method == 1) {
        // Never a null pointer: POST without fields would read the body from standard input.
        const char* fields = options->body.empty() ? "" : reinterpret_cast<const char*>(options->body.data());
        setOption(handle, CURLOPT_POST, 1L, method);
        setOption(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(options->body.size()), method);
        setOption(handle, CURLOPT_POSTFIELDS, fields, method);
    } else {
        setOption(handle, CURLOPT_POSTFIELDSIZE, 0L, method);
        setOption(handle, CURLOPT_POSTFIELDS, "", method);
        setOption(handle, CURLOPT_POST, 0L, method);
    }
    const int64_t seconds = options->timeoutMs / 1000;
    setOption(handle, CURLOPT_TIMEOUT, static_cast<long>(seconds > 0 ? seconds : 30), method);
    setOption(handle, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this), method);
    setOption(handle, CURLOPT_SSL_CTX_FUNCTION, &HttpSessionPrivate::sslContextFunction, method);
    setOption(handle, CURLOPT_ACCEPT_ENCODING, "", method);
    setOption(handle, CURLOPT_HTTPHEADER, headerList.get(), method);
    setOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&parser), method);
    setOption(handle, CURLOPT_HEADERFUNCTION, &headerCallback, method);
    setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&parser), method);
    setOption(handle, CURLOPT_WRITEFUNCTION, &writeCallback, method);
    setOption(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), method);

    HLXLogLine(JV::LogLevel::Debug, sessionLogTag(method).c_str()) << "curl_easy_perform start";
    const CURLcode code = curlLibrary()->easyPerform(handle);
    HLXLogLine(JV::LogLevel::Debug, sessionLogTag(method).c_str()) << "curl_easy_perform completed with res: " << static_cast<int>(code);
    // The list must not outlive the transfer that points at it.
    setOption(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr), method);
    headerList.reset();

    if (cleanupInProgress) {
        HLXLogLine(JV::LogLevel::Debug, sessionLogTag(method).c_str()) << "stop request processing due cleanup";
        return false;
    }
    args.success = code == CURLE_OK;
    args.errorKind = errorKindOf(code);
    args.curlCode = static_cast<int32_t>(code);
    request->complete(args);
    return true;
}

curl_socket_t HttpSessionPrivate::openSocket(void* userPointer, curlsocktype, struct curl_sockaddr* address) {
    auto* self = static_cast<HttpSessionPrivate*>(userPointer);
    std::lock_guard<std::mutex> lock(self->socketMutex);
    if (self->socketsRefused) return CURL_SOCKET_BAD;
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) self->openSockets.insert(socket);
    return socket;
}

int HttpSessionPrivate::closeSocket(void* userPointer, curl_socket_t socket) {
    auto* self = static_cast<HttpSessionPrivate*>(userPointer);
    std::lock_guard<std::mutex> lock(self->socketMutex);
    self->openSockets.erase(socket);
    return ::close(socket);
}

}  // namespace HLX
}  // namespace Corvalt
