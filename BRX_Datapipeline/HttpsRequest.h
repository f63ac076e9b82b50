#pragma once
// One HTTPS request of the upload senders, on libcurl and OpenSSL 3 in place of the
// platform's asynchronous HTTP interface. Start runs the request on a thread of its own and
// returns; the completion callback runs once when it ends (the senders' only sets an event);
// Cancel ends it early. Outcomes and error numbers keep the WinHTTP meanings the senders'
// retry rules are written in: curl and OpenSSL failures are mapped onto them.
//
// Certificate pinning: with a verifier set, the server's leaf certificate is checked inside
// the TLS handshake (OpenSSL's verify callback), so a server that fails the pin never sees
// the request line, a header or the body; issuer, name and dates are not checked then.
//
// Setters and Start: the owner's thread; Cancel: any thread; accessors after completion.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Datapipeline {

// The error numbers the requests report.
enum HttpError : uint32_t {
    kErrorNotEnoughMemory = 8,
    kErrorNotSupported = 50,
    kErrorTimeout = 12002,
    kErrorInternal = 12004,
    kErrorNameNotResolved = 12007,
    kErrorShutdown = 12012,
    kErrorCancelled = 12017,
    kErrorCannotConnect = 12029,
    kErrorConnectionError = 12030,
    kErrorResendRequest = 12032,
    kErrorHeaderNotFound = 12150,
    kErrorInvalidServerResponse = 12152,
    kErrorSecureFailure = 12175,
};
// TLS failure flags (as the secure-failure notification reports them).
inline constexpr uint32_t kSecureFlagInvalidCa = 0x00000008;
inline constexpr uint32_t kSecureFlagChannelError = 0x80000000;

// One HTTP session: the user agent and the protocol restriction (TLS 1.2) of a sender's
// requests. Immutable; any thread.
struct HttpSession {
    std::string userAgent;
};

class HttpsRequest {
public:
    enum Verb { Head = 0, Get = 1, Put = 2, Post = 3, Patch = 4 };
    enum Outcome { Success = 0, Cancelled = 1, HttpFailure = 2, Other = 3, Timeout = 4, TlsFailure = 5 };
    using Completion = std::function<void(void* user)>;
    // Gets the leaf certificate's DER bytes; true accepts it.
    using CertificateVerifier = bool (*)(const unsigned char* der, std::size_t length, void* user);

    explicit HttpsRequest(const HttpSession& session);
    ~HttpsRequest();  // cancels a running request and waits for it
    HttpsRequest(const HttpsRequest&) = delete;
    HttpsRequest& operator=(const HttpsRequest&) = delete;

    void SetServer(const std::string& host, uint16_t port, bool secure);
    void SetPath(const std::string& path);
    void SetProxy(const std::string& proxy);
    void SetVerb(int verb);
    void SetBody(const std::string& body);
    void AddHeader(const std::string& name, const std::string& value);
    void SetCertificateVerifier(CertificateVerifier verifier, void* user);
    // "0000-" + 16 lower-case hex digits from the random source, kept for every send.
    void AddTransactionId();
    void SetTimeouts(uint32_t connectMs, uint32_t sendMs, uint32_t receiveMs);
    void SetResponseLimit(std::size_t bytes) { responseLimit_ = bytes; }

    // The completion callback runs on the request's thread, or before Start returns when
    // the request cannot start.
    void Start(Completion completion, void* user);
    void Cancel();

    Outcome outcome() const;
    uint32_t systemError() const;
    uint32_t httpStatus() const;
    const std::string& responseBody() const { return responseBody_; }
    const std::string& transactionId() const { return transactionId_; }
    const std::string& failingStep() const { return failingStep_; }
    uint32_t tlsFailureFlags() const { return tlsFlags_; }
    int sendAttempts() const { return attempts_; }
    // "<step> SSL fail: 12175 [0x<flags>]", "<step> failed: <error>" or "HTTP <status>",
    // then " - txid: <id>" when there is one; at most 1,024 characters.
    std::string errorText() const;

private:
    struct Transfer;
    void run();
    // One attempt; true when it should be sent again.
    bool attempt();
    void record(uint32_t error, const char* step);
    void finish();

    const HttpSession session_;
    int verb_ = Get;
    bool secure_ = true;
    std::string host_;
    uint16_t port_ = 443;
    std::string path_;
    std::string proxy_;
    uint32_t connectTimeoutMs_ = 60000, sendTimeoutMs_ = 60000, receiveTimeoutMs_ = 60000;
    std::string body_;
    std::vector<std::string> headers_;
    std::size_t responseLimit_ = 102400;
    std::string transactionId_;
    CertificateVerifier verifier_ = nullptr;
    void* verifierUser_ = nullptr;

    // Written by the request's thread until completion.
    mutable std::mutex mutex_;
    uint32_t systemError_ = kErrorCancelled;
    std::string failingStep_;
    uint32_t status_ = 0;
    uint32_t tlsFlags_ = 0;
    int64_t contentLength_ = -1;
    bool headersReceived_ = false;
    std::string responseBody_;
    std::string responseHeaders_;
    int attempts_ = 0;
    bool pinRefused_ = false;
    bool bodyTooLarge_ = false;

    std::atomic<bool> cancelled_{false};
    void* multi_ = nullptr;  // the running transfer's multi handle, under mutex_
    Completion completion_;
    void* completionUser_ = nullptr;
    std::thread thread_;

    friend struct RequestCallbacks;
};

// The leaf certificates the registry pins (binary values certificate1, certificate2, ... of
// HKLM\SOFTWARE\Corvalt\Certificates, 32-bit view), read afresh for every request.
// One thread at a time.
class PmCertVerifier {
public:
    virtual ~PmCertVerifier();
    // True when at least one certificate was read; stops at the first missing or non-binary value.
    virtual bool LoadCertificates();
    // Sets the pin check on the request when certificates are configured.
    void Attach(HttpsRequest& request);
    static bool PinCheck(const unsigned char* der, std::size_t length, void* self);

private:
    std::vector<std::vector<uint8_t>> pins_;
};

}  // namespace Datapipeline
