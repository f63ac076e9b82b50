#pragma once
// The two uploads of the cache's events: DPSender posts whole events (each with
// "time"."send_timestamp") to the data-pipeline server's /upstream/v2; DISSender posts only
// their payloads to a topic of the data-intake service with a bearer token, under the
// process-wide back-off. Both chunk the events (one request per chunk, sent and waited for
// on the caller's thread), decide whether a failure may be retried, hand unsent events back
// (minus those 60 days old or more) and log the server's answer.
// A sender lives for one send call on the caller's thread; the abort event may be set from
// any thread.
#include <cstdint>
#include <string>

#include "BRX_Datapipeline/HttpsRequest.h"
#include "BRX_Datapipeline/JsonText.h"
#include "platform/WinTypes.h"

namespace Datapipeline {

inline constexpr uint32_t kDataPipelineChunkLimit = 5242880;
inline constexpr uint32_t kDataIntakeChunkLimit = 512000;
inline constexpr char kUserAgent[] = "BRX Data Pipeline 2.16.112";

// The outcome of one chunk (the flags SendChunk sets).
struct ChunkFlags {
    bool returned = false;     // the failed chunk and everything after it went back
    bool serverRetry = false;  // the server answered with a status that asks for a retry
    bool unauthorized = false; // 401
};

class StatsSender {
public:
    StatsSender(uint32_t chunkLimit, plat::HANDLE abortEvent);
    virtual ~StatsSender();

    // The JSON to send for an event; null: nothing to send for it.
    virtual Json PrepareEntry(const Json& entry) = 0;
    // True when every chunk went out (or was refused with 400).
    virtual bool SendChunksFromCurrentCache(HttpsRequest& request, const Json& entries, Json& unsent,
                                            ChunkFlags& flags, const std::string& target);

    // Events whose creation time ("time"."create_timestamp", else "timestamp") lies 60 days
    // or more in the past, or that have none.
    static bool IsEventTooOld(const Json& entry, int64_t nowSeconds);
    // "YYYY-MM-DDThh:mm:ssZ" read digit by digit (a non-digit counts 0); 0 for another shape.
    static int64_t ParseTimeText(const std::string& text);
    static void ReturnToCache(const Json& entries, Json& target, std::size_t first);
    static void LogResponse(const std::string& body);
    // The retry decision for a failed request; sets the flags the answer implies.
    static bool MayRetry(const HttpsRequest& request, ChunkFlags& flags);

    // For tests: the time-outs given to every request.
    void setTimeouts(uint32_t connectMs, uint32_t sendMs, uint32_t receiveMs);

protected:
    // Entries [begin, end) that fit one chunk; `next` is where the next chunk starts.
    void CreateChunk(const Json& entries, std::size_t begin, Json& chunk, Json& source, std::size_t& next);
    // False when the upload must stop (the chunk was not delivered and not refused with 400).
    bool SendChunk(HttpsRequest& request, const Json& chunk, const Json& source, Json& unsent, ChunkFlags& flags,
                   const Json& entries, std::size_t rest);
    void PrepareRequest(HttpsRequest& request, const std::string& host, const std::string& proxy, uint16_t port,
                        const std::string& path);
    bool aborted() const;

    const uint32_t chunkLimit_;
    const plat::HANDLE abortEvent_;
    const HttpSession session_;
    PmCertVerifier verifier_;
    uint32_t connectMs_ = 60000, sendMs_ = 60000, receiveMs_ = 60000;
};

class DPSender : public StatsSender {
public:
    explicit DPSender(plat::HANDLE abortEvent) : StatsSender(kDataPipelineChunkLimit, abortEvent) {}
    ~DPSender() override;
    // 0, 1 (entries not an array), 6, 7 or 8; `unsent` gets what must go back to the cache.
    virtual int SendToServer(const std::string& host, const std::string& proxy, const Json& entries, Json& unsent,
                             uint16_t port = 443);
    Json PrepareEntry(const Json& entry) override;
};

class DISSender : public StatsSender {
public:
    explicit DISSender(plat::HANDLE abortEvent) : StatsSender(kDataIntakeChunkLimit, abortEvent) {}
    ~DISSender() override;
    // 0, 1, 6, 7, 8 or 9 (the token was refused).
    virtual int SendToServer(const std::string& host, uint16_t port, const std::string& proxy, const Json& entries,
                             Json& unsent, const std::string& token, const std::string& sequenceKey,
                             const std::string& path);
    Json PrepareEntry(const Json& entry) override;
};

}  // namespace Datapipeline
