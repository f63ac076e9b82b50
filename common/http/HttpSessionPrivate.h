#pragma once
// Inside of HttpSession: the curl handle, the request queue, the worker thread and the trust
// material. Owner's thread and the session's worker thread, as each step says.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto/HLXCryptoOwners.h"
#include "common/crypto/HLXIdentity.h"
#include "common/http/CurlLibrary.h"
#include "common/http/HttpRequest.h"
#include "common/http/HttpTypes.h"

namespace Corvalt {
namespace HLX {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curlLibrary()->easyCleanup(handle); }  // made by the loaded library
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlHeaderListDeleter {
    void operator()(curl_slist* list) const { curlLibrary()->slistFreeAll(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;

class HttpSessionPrivate {
public:
    HttpSessionPrivate() = default;
    ~HttpSessionPrivate();

    // --- request queue (HttpSession.cpp) ---
    bool init(std::shared_ptr<HttpSessionConfiguration> newConfiguration, const std::string& caPem);
    bool isInitialized() const;
    bool queueRequest(std::shared_ptr<HttpRequest> request);
    // Creates the handle when there is none; owner's thread while the worker is idle.
    void createCurl();
    // Drops the handle while no transfer runs (re-initialisation for a new identity).
    void cleanupCurrentCurl();
    // Destruction: breaks a transfer in progress, waits for the worker, then drops the handle.
    void teardown();
    // Under `mutex`: hands the oldest waiting request to the worker. False when none.
    bool startNextRequest();
    void workerLoop();
    // One transfer on the worker. False when the session is being torn down.
    bool doSendRequest(CURL* handle, const std::shared_ptr<HttpRequest>& request,
                       const std::shared_ptr<HttpSessionConfiguration>& config);

    // --- trust (HttpSessionTrust.cpp) ---
    bool initCACertificate(const std::string& pem);
    bool setIdentity(const HLXIdentity& newIdentity, bool force);
    static CURLcode sslContextFunction(CURL* handle, void* sslContext, void* userPointer);

    // --- live sockets, so teardown can break a transfer without touching the handle ---
    static curl_socket_t openSocket(void* userPointer, curlsocktype purpose, struct curl_sockaddr* address);
    static int closeSocket(void* userPointer, curl_socket_t socket);

    CurlEasyHandle curl;
    std::deque<std::shared_ptr<HttpRequest>> queue;
    std::shared_ptr<HttpRequest> currentRequest;
    mutable std::recursive_mutex mutex;
    std::shared_ptr<HttpSessionConfiguration> configuration;
    HLXIdentity identity;
    HLXIdentity pendingIdentity;
    std::vector<HLXCrypto::X509Holder> caCertificates;
    HLXCrypto::X509Holder clientCertificate;
    HLXCrypto::EvpPkeyHolder clientKey;
    std::atomic<bool> cleanupInProgress{false};
    std::atomic<bool> reinitPending{false};

    // Worker: started with the first request, ends at teardown.
    std::thread worker;
    std::condition_variable_any workerWake;
    bool workerHasRequest = false;  // under `mutex`
    bool workerStop = false;        // under `mutex`

    std::mutex socketMutex;
    std::set<curl_socket_t> openSockets;  // under socketMutex
    bool socketsRefused = false;          // under socketMutex: teardown has begun
};

}  // namespace HLX
}  // namespace Corvalt
