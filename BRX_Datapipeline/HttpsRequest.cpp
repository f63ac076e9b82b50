/*
 * Carries out one HTTP or HTTPS request at a time on a thread of its own, using curl, and keeps
 * the outcome as a system error or an HTTP status. The setters come first; Start then launches the
 * thread, which repeats attempts until one is final and calls the completion, after which the
 * result methods have their answer. The mutex guards the result state shared by that thread, its
 * callbacks and outside callers, while an atomic-style flag plus a wakeup of curl's poll carries a
 * cancel across. Certificate pins read from the registry can be attached before Start and then
 * replace curl's own certificate checks.
 */
#include "BRX_Datapipeline/HttpsRequest.h"

#include <curl/curl.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/winutil/Win32Registry.h"

namespace Datapipeline {
namespace {

// curl_global_init once per process, before the first transfer.
void initCurl() {
    // A function-local static is initialised once even when several threads build their first
    // request together; the others wait until it is done.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

// The slot in which sslContext leaves the request and verify finds it again. It must be the same
// number for both, hence one static for the process.
int requestIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// These deleters free the curl objects on every return path of attempt(), the early ones included.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Codes that attempt() reports as kErrorSecureFailure. A code missing here would be reported as
// another error and would not get the repeat that TLS channel errors get.
bool isTlsError(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return true;
        default: return false;
    }
}

}  // namespace

// The C callbacks curl and OpenSSL call on the request's thread.
struct RequestCallbacks {
    static size_t body(char* data, size_t size, size_t count, void* user) {
        auto* request = static_cast<HttpsRequest*>(user);
        const size_t n = size * count;
        // The result methods may read from another thread while data arrives.
        std::lock_guard<std::mutex> lock(request->mutex_);
        // Tested before appending, so the stored body never exceeds the limit. With a limit of 100
        // and 60 bytes held, 40 more fit and 41 do not; what was held is then dropped as well.
        if (request->responseBody_.size() + n > request->responseLimit_) {
            request->bodyTooLarge_ = true;
            request->responseBody_.clear();
            request->record(kErrorNotEnoughMemory, "AsyncReadData");
            return 0;  // ends the transfer
        }
        request->responseBody_.append(data, n);
        return n;
    }

    static size_t header(char* data, size_t size, size_t count, void* user) {
        auto* request = static_cast<HttpsRequest*>(user);
        const size_t n = size * count;
        // curl's header data has no terminating null, so it is copied before the string functions
        // below read it.
        const std::string line(data, n);
        std::lock_guard<std::mutex> lock(request->mutex_);
        if (line.rfind("HTTP/", 0) == 0) {
            request->responseHeaders_ = line;  // a new response (after 100 Continue, say)
            unsigned status = 0;
            const size_t blank = line.find(' ');
            // "HTTP/1.1 404 Not Found" has its first blank at index 8, and the number read after
            // it is 404. A status line without a blank leaves 0.
            if (blank != std::string::npos) status = static_cast<unsigned>(std::strtoul(line.c_str() + blank + 1, nullptr, 10));
            request->status_ = status;
            return n;
        }
        request->responseHeaders_ += line;
        // The empty line ends a header block. After an interim 100 response it does not count,
        // since the real response is still to come; attempt() uses the flag to name the step that
        // failed.
        if ((line == "\r\n" || line == "\n") && request->status_ >= 200) request->headersReceived_ = true;
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            request->contentLength_ = std::strtoll(line.c_str() + 15, nullptr, 10);
        return n;
    }

    // OpenSSL calls this for the certificates of the chain; 1 goes on and 0 ends the handshake.
    // Its own verdict, the first argument, is ignored: the leaf is judged by the verifier alone. A
    // context without a request is refused.
    static int verify(int, X509_STORE_CTX* store) {
        SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* request = ssl ? static_cast<HttpsRequest*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), requestIndex()))
                            : nullptr;
        if (!request) return 0;
        if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;  // only the leaf is pinned
        X509* certificate = X509_STORE_CTX_get_current_cert(store);
        unsigned char* der = nullptr;
        // With a null pointer, i2d_X509 allocates the buffer itself, so it must be freed below. On
        // failure the length is not positive, the verifier is not called and freeing null does
        // nothing.
        const int length = certificate ? i2d_X509(certificate, &der) : -1;
        const bool accepted = length > 0 && request->verifier_(der, static_cast<std::size_t>(length), request->verifierUser_);
        OPENSSL_free(der);
        if (accepted) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        // Locked only now, so the verifier runs without the mutex. The flag lets attempt() tell a
        // refused pin from other TLS failures.
        std::lock_guard<std::mutex> lock(request->mutex_);
        request->pinRefused_ = true;
        return 0;  // the handshake fails: nothing of the request reaches the server
    }

    static CURLcode sslContext(CURL*, void* context, void* user) {
        auto* ctx = static_cast<SSL_CTX*>(context);
        SSL_CTX_set_ex_data(ctx, requestIndex(), user);
        // curl calls this after its own setup of the context, so this mode replaces the one that
        // came from switching the peer check off. Without it, a refusal by the callback would not
        // stop the handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verify);
        return CURLE_OK;
    }
};

HttpsRequest::HttpsRequest(const HttpSession& session) : session_(session) { initCurl(); }

// The thread works on this object, so it has to end before the members go. For the same reason the
// object must not be destroyed from within the completion: that runs on the thread being joined.
HttpsRequest::~HttpsRequest() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

void HttpsRequest::SetServer(const std::string& host, uint16_t port, bool secure) {
    host_ = host;
    port_ = port;
    secure_ = secure;
}
void HttpsRequest::SetPath(const std::string& path) { path_ = path; }
void HttpsRequest::SetProxy(const std::string& proxy) { proxy_ = proxy; }
// A number outside the range becomes Get.
void HttpsRequest::SetVerb(int verb) { verb_ = (verb >= Head && verb <= Patch) ? verb : Get; }
void HttpsRequest::SetBody(const std::string& body) { body_ = body; }
void HttpsRequest::AddHeader(const std::string& name, const std::string& value) {
    headers_.push_back(name + ": " + value);
}
void HttpsRequest::SetCertificateVerifier(CertificateVerifier verifier, void* user) {
    verifier_ = verifier;
    verifierUser_ = user;
}
void HttpsRequest::SetTimeouts(uint32_t connectMs, uint32_t sendMs, uint32_t receiveMs) {
    connectTimeoutMs_ = connectMs;
    sendTimeoutMs_ = sendMs;
    receiveTimeoutMs_ = receiveMs;
}

void HttpsRequest::AddTransactionId() {
    // Headers are only ever added, so a second call would otherwise send the header twice. The
    // first id stays, across restarts too.
    if (!transactionId_.empty()) return;
    uint32_t numbers[2] = {0, 0};
    RAND_bytes(reinterpret_cast<unsigned char*>(numbers), sizeof numbers);
    char text[32];
    // Numbers 1 and 255 give 0000-00000001000000ff: 21 characters, well within the buffer.
    std::snprintf(text, sizeof text, "0000-%08x%08x", numbers[0], numbers[1]);
    transactionId_ = text;
    AddHeader("X-Transaction", transactionId_);
}

// Takes no lock itself: the callbacks and attempt() call it with the mutex held, and locking that
// again would deadlock.
void HttpsRequest::record(uint32_t error, const char* step) {
    if (systemError_ != 0) return;  // the first error recorded wins
    systemError_ = error;
    failingStep_ = step;
}

void HttpsRequest::Start(Completion completion, void* user) {
    // Waits for an earlier run to end, since assigning to a thread that is still joinable
    // terminates the process. Start must therefore not be called from the completion. The
    // settings, headers and transaction id stay for the new run.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        systemError_ = 0;
        failingStep_.clear();
        status_ = 0;
        tlsFlags_ = 0;
        contentLength_ = -1;
        headersReceived_ = false;
        responseBody_.clear();
        responseHeaders_.clear();
        attempts_ = 0;
        pinRefused_ = false;
        bodyTooLarge_ = false;
    }
    // A Cancel made before this point is forgotten; only one made later stops the new run.
    cancelled_ = false;
    completion_ = std::move(completion);
    completionUser_ = user;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
        // No thread came up, so the completion is called here, on the caller's thread, and the
        // caller still gets its answer.
        record(kErrorInternal, "WinHttpSendRequest");
        finish();
    }
}

void HttpsRequest::Cancel() {
    // The flag is set before the wakeup, so the loop in attempt() sees it when the poll returns.
    // The mutex keeps the multi handle alive during the wakeup, because attempt() clears the
    // pointer under it before freeing the handle.
    cancelled_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpsRequest::run() {
    while (attempt()) {
    }
    finish();
}

// Makes one transfer and returns true only when it should be made again; otherwise the result is
// final.
bool HttpsRequest::attempt() {
    {
        // Clears what a failed attempt left, so its partial response does not mix with the next
        // one. The attempt counter runs on.
        std::lock_guard<std::mutex> lock(mutex_);
        ++attempts_;
        status_ = 0;
        headersReceived_ = false;
        responseBody_.clear();
        responseHeaders_.clear();
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        std::lock_guard<std::mutex> lock(mutex_);
        record(kErrorInternal, "WinHttpOpenRequest");
        return false;
    }
    CURL* e = easy.get();
    // The path follows the port directly, so it has to bring its own leading slash.
    const std::string url = std::string(secure_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + path_;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, session_.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Minimum and maximum are both given, which fixes the version at TLS 1.2.
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
    // Keeps curl from using signals for its timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);  // every handshake is verified
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_));
    // Sending and receiving time out when nothing moves for that long.
    const uint32_t idleMs = sendTimeoutMs_ > receiveTimeoutMs_ ? sendTimeoutMs_ : receiveTimeoutMs_;
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl counts this in whole seconds, so it is rounded up: 1500 ms become 2 seconds. Cutting
    // down would turn 500 ms into 0, which switches the check off.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((idleMs + 999) / 1000));
    // A named proxy only; "<local>": names without a dot go direct. Never the environment's.
    const bool local = host_.find('.') == std::string::npos;
    curl_easy_setopt(e, CURLOPT_PROXY, proxy_.empty() || local ? "" : proxy_.c_str());

    curl_slist* list = nullptr;
    for (const std::string& header : headers_) list = curl_slist_append(list, header.c_str());
    // A header name with nothing after the colon tells curl to leave out the header it would add
    // by itself. Without the first one, curl may wait for a 100 response before sending a larger
    // body.
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Accept:");
    // curl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> headerList(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    switch (verb_) {
        case Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
        case Put:
        case Post:
        case Patch:
            // The explicit size lets a body contain null bytes. curl reads the bytes straight from
            // body_ without a copy, so SetBody must not be called while a request runs.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
            // Setting post fields makes the request a POST; the other two verbs only replace the
            // word in the request line.
            if (verb_ != Post) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb_ == Put ? "PUT" : "PATCH");
            break;
        default: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, RequestCallbacks::body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, RequestCallbacks::header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    if (verifier_) {
        // The pin decides: curl's own checks are off, the verify callback is the check.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        // Used only with a verifier. Without one, curl's default peer and host checks remain in
        // force.
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, RequestCallbacks::sslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }

    curl_multi_add_handle(multi.get(), e);
    {
        // From here Cancel can interrupt the poll. If it came earlier, the loop condition finds
        // the flag instead.
        std::lock_guard<std::mutex> lock(mutex_);
        multi_ = multi.get();
    }
    int running = 1;
    // The mutex must not be held here, because curl runs the callbacks from within perform and
    // they lock it. A wakeup sent just before the poll makes that poll return at once, so a cancel
    // does not wait out the second.
    while (running && !cancelled_) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running && !cancelled_) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    CURLcode code = CURLE_OK;
    bool done = false;
    int pending = 0;
    // The code starts as CURLE_OK, so only the done flag tells a finished transfer from one the
    // loop left early.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
            done = true;
        }
    }
    long requestSize = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestSize);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Has to happen before the multi handle is freed at the end of this method, or Cancel
        // could wake a freed handle.
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi.get(), e);

    std::lock_guard<std::mutex> lock(mutex_);
    // A transfer that had already finished keeps its own result, even if a cancel came in at the
    // last moment.
    if (cancelled_ && !done) {
        record(kErrorCancelled, "AsyncGeneric");
        return false;
    }
    if (code == CURLE_OK) return false;
    // How far the exchange got: headers complete, request bytes sent, or neither. A timeout while
    // connecting has sent nothing and is thus reported under AsyncSendRequest.
    const char* step = headersReceived_ ? "AsyncReadData" : requestSize > 0 ? "AsyncReceiveResponse" : "AsyncSendRequest";
    uint32_t error = kErrorInternal;
    // Must come before the TLS test: curl reports a refused pin as a TLS failure too, and it could
    // then be repeated as a channel error.
    if (pinRefused_) {
        record(kErrorSecureFailure, "CertVerifierCallback");
        return false;
    } else if (bodyTooLarge_) {
        return false;  // recorded by the body callback
    } else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
        error = kErrorNameNotResolved;
    } else if (code == CURLE_COULDNT_CONNECT) {
        error = kErrorCannotConnect;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        error = kErrorTimeout;
    } else if (isTlsError(code)) {
        error = kErrorSecureFailure;
        // Only a failed peer verification gets the CA flag. That is final, while the channel flag
        // allows the repeat below.
        tlsFlags_ = code == CURLE_PEER_FAILED_VERIFICATION ? kSecureFlagInvalidCa : kSecureFlagChannelError;
    } else if (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
               code == CURLE_PARTIAL_FILE) {
        error = kErrorConnectionError;
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_HTTP2 ||
               code == CURLE_HTTP2_STREAM || code == CURLE_UNSUPPORTED_PROTOCOL) {
        error = kErrorInvalidServerResponse;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        error = kErrorCancelled;
    }
    // A send that failed on a resend request or a TLS channel error is sent again.
    const bool atSend = std::strcmp(step, "AsyncSendRequest") == 0;
    // Only while no request bytes have gone out, so the server cannot receive the request twice.
    // For a TLS channel error, attempts 1 and 2 return true and the third is recorded, which makes
    // three connections at most.
    if (atSend && systemError_ == 0 &&
        ((error == kErrorResendRequest && attempts_ < 5) ||
         (error == kErrorSecureFailure && tlsFlags_ == kSecureFlagChannelError && attempts_ < 3))) {
        tlsFlags_ = 0;
        return true;
    }
    record(error, step);
    return false;
}

void HttpsRequest::finish() {
    // Called without the mutex, so the completion can use outcome() and errorText(), which lock
    // it.
    Completion completion = completion_;
    void* user = completionUser_;
    if (completion) completion(user);
}

HttpsRequest::Outcome HttpsRequest::outcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (systemError_) {
        // Redirects are not followed, so a 302 arrives here and counts as success, while 404 gives
        // HttpFailure. So does status 0 with no error, as before a response has come; the answer
        // means something only after the completion.
        case 0: return status_ >= 200 && status_ <= 399 ? Success : HttpFailure;
        case kErrorShutdown:
        case kErrorCancelled: return Cancelled;
        case kErrorTimeout: return Timeout;
        case kErrorSecureFailure: return TlsFailure;
        default: return Other;
    }
}

uint32_t HttpsRequest::systemError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemError_;
}

uint32_t HttpsRequest::httpStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string HttpsRequest::errorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Room for 1024 characters and the null; a longer text is cut. A refused pin has no TLS flags
    // and so ends in [0x00000000].
    char text[1025];
    if (systemError_ == kErrorSecureFailure)
        std::snprintf(text, sizeof text, "%s SSL fail: %lu [0x%08x]", failingStep_.c_str(),
                      static_cast<unsigned long>(systemError_), tlsFlags_);
    else if (systemError_ != 0)
        std::snprintf(text, sizeof text, "%s failed: %lu", failingStep_.c_str(), static_cast<unsigned long>(systemError_));
    else
        std::snprintf(text, sizeof text, "HTTP %lu", static_cast<unsigned long>(status_));
    std::string result = text;
    if (!transactionId_.empty()) result += " - txid: " + transactionId_;
    // The id is appended after the buffer, so the whole is cut to 1024 again.
    return result.substr(0, 1024);
}

// ---- PmCertVerifier

PmCertVerifier::~PmCertVerifier() = default;

// Replaces the pins held so far. PinCheck reads them on the request's thread without a lock, so
// this must not run, through Attach either, while a request using this verifier is active.
bool PmCertVerifier::LoadCertificates() {
    pins_.clear();
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    for (unsigned n = 1;; ++n) {
        std::vector<uint8_t> value;
        // The values are numbered from 1 without gaps: with certificate1 and certificate3 present
        // but no certificate2, only the first is loaded.
        if (!registry.getBinary(std::string("SOFTWARE\\Corvalt\\Certificates"), "certificate" + std::to_string(n), value))
            break;
        pins_.push_back(std::move(value));
    }
    return !pins_.empty();
}

void PmCertVerifier::Attach(HttpsRequest& request) {
    // The request keeps a pointer to this object, which must outlive its run. With no pins found
    // nothing is attached, and the request stays with the checks it had.
    if (LoadCertificates()) request.SetCertificateVerifier(PinCheck, this);
}

bool PmCertVerifier::PinCheck(const unsigned char* der, std::size_t length, void* self) {
    // The whole encoded certificate has to match, so a renewed one needs its own pin even if its
    // key is unchanged. Comparing the lengths first keeps memcmp within both buffers.
    for (const std::vector<uint8_t>& pin : static_cast<PmCertVerifier*>(self)->pins_)
        if (pin.size() == length && std::memcmp(pin.data(), der, length) == 0) return true;
    return false;
}

}  // namespace Datapipeline
