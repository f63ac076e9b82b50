/*
 * Posts cached events in size-limited chunks and sorts what was not delivered into `unsent` for
 * the caller. A sender's SendToServer prepares one request object, then SendChunksFromCurrentCache
 * alternates CreateChunk and SendChunk until the entries run out or a chunk stops the upload.
 * PrepareEntry is the step where the two senders differ: it gives the JSON to post, while the
 * untouched original is kept for the way back. ChunkFlags carries the reason for a stop up to
 * SendToServer, which turns it into a result number; DISSender also reports it to the shared
 * back-off.
 */
#include "BRX_Datapipeline/StatsSender.h"

#include <ctime>

#include "BRX_Datapipeline/ConnectBackoff.h"
#include "BRX_Datapipeline/DpLog.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"

namespace Datapipeline {
namespace {

// Compared with >, so an age of 5183999 seconds is kept and one of 5184000 (60 * 86400) is
// dropped.
constexpr int64_t kTooOldSeconds = 5183999;  // 60 days less one second

// days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // last in the shifted year. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero; taking 399 off first makes it round down, so y = -1 lands in
    // era -1 and yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before a month counted from March: (153 * 1 + 2) / 5 = 31 for April, (153 * 2 + 2) / 5
    // = 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool inList(uint32_t value, std::initializer_list<uint32_t> list) {
    for (uint32_t v : list)
        if (v == value) return true;
    return false;
}

// A plain unnamed manual-reset event, closed with its owner.
class Event {
public:
    // Manual reset keeps the event set once the request has completed, however often it is waited
    // on. The handle is null when creation fails, so the owner must check get().
    Event() : handle_(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)) {}
    ~Event() {
        if (handle_) plat::CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    plat::HANDLE get() const { return handle_; }

private:
    plat::HANDLE handle_;
};

}  // namespace

// The abort event is borrowed: the sender neither closes nor resets it. With a null one an upload
// can't be interrupted.
StatsSender::StatsSender(uint32_t chunkLimit, plat::HANDLE abortEvent)
    : chunkLimit_(chunkLimit), abortEvent_(abortEvent), session_{kUserAgent} {}

StatsSender::~StatsSender() = default;
DPSender::~DPSender() = default;
DISSender::~DISSender() = default;

// Takes effect from the next chunk on, since SendChunk hands the values to the request before each
// start.
void StatsSender::setTimeouts(uint32_t connectMs, uint32_t sendMs, uint32_t receiveMs) {
    connectMs_ = connectMs;
    sendMs_ = sendMs;
    receiveMs_ = receiveMs;
}

// A wait of 0 only polls. SendChunk may already have waited on the same event, so it has to be a
// manual-reset one to still read as set here.
bool StatsSender::aborted() const {
    return abortEvent_ && plat::WaitForSingleObject(abortEvent_, 0) == plat::WAIT_OBJECT_0;
}

int64_t StatsSender::ParseTimeText(const std::string& text) {
    // The length is tested first, so the fixed positions read here and below lie inside the text.
    if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z') return 0;
    auto number = [&text](std::size_t from, std::size_t count) {
        int64_t value = 0;
        for (std::size_t i = from; i < from + count; ++i)
            value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
        return value;
    };
    // "1970-01-02T00:00:01Z" gives 1 day and 1 second: 86401.
    const int64_t days = daysFromCivil(number(0, 4), static_cast<unsigned>(number(5, 2)), static_cast<unsigned>(number(8, 2)));
    return days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
}

// A time that ParseTimeText can't read counts as 1970 and is therefore too old by a present-day
// clock. A time in the future gives a negative age and is kept.
bool StatsSender::IsEventTooOld(const Json& entry, int64_t nowSeconds) {
    std::string text;
    if (entry.is_object()) {
        const auto time = entry.find("time");
        if (time != entry.end() && time->is_object()) {
            const auto created = time->find("create_timestamp");
            if (created != time->end() && created->is_string()) text = created->get<std::string>();
        }
        // An empty "create_timestamp" is treated like a missing one.
        if (text.empty()) {
            const auto stamp = entry.find("timestamp");
            if (stamp == entry.end() || !stamp->is_string()) return true;
            text = stamp->get<std::string>();
        }
    } else {
        return true;
    }
    return nowSeconds - ParseTimeText(text) > kTooOldSeconds;
}

// Appends the entries from `first` on, in their order; a `first` at or past the end adds nothing.
// The target must already be an array, which is why both SendToServer methods reset `unsent`
// before anything else.
void StatsSender::ReturnToCache(const Json& entries, Json& target, std::size_t first) {
    if (!target.is_array()) {
        log(2, "StatsSender::ReturnToCache", "Can't return to cache, target is not array");
        return;
    }
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (std::size_t i = first; i < entries.size(); ++i) {
        if (IsEventTooOld(entries[i], now)) {
            log(5, "StatsSender::ReturnToCache", "Event is too old, removing it!");
            continue;
        }
        target.push_back(entries[i]);
    }
}

void StatsSender::LogResponse(const std::string& body) {
    if (body.empty()) return;
    const char* tag = "StatsSender::LogResponse";
    log(5, tag, "Server response: %s", body.c_str());
    try {
        const Json answer = Json::parse(body);
        // Thrown only to reach the handler below, so an answer of another type is logged like one
        // that doesn't parse.
        if (!answer.is_object()) throw std::invalid_argument("not an object");
        const auto description = answer.find("error_description");
        if (description != answer.end() && description->is_string() && !description->get<std::string>().empty())
            log(2, tag, "Server error msg: '%s'", description->get<std::string>().c_str());
    } catch (const std::exception& e) {
        log(2, tag, "Failed to parse server response json: %s", e.what());
    }
}

// The order of the tests matters: a cancelled request is settled first, then a status the server
// gave, and last the system error. An error of 0 with no status reaches the last list, isn't in
// it, and is not retried.
bool StatsSender::MayRetry(const HttpsRequest& request, ChunkFlags& flags) {
    const uint32_t error = request.systemError();
    if (error == kErrorCancelled || error == kErrorShutdown) return true;
    if (error == kErrorSecureFailure) return false;
    const uint32_t status = request.httpStatus();
    if (error == 0 && status != 0) {
        // 401 is also in the list below, so it sets both flags and its events go back to the
        // cache.
        if (status == 401) flags.unauthorized = true;
        if (inList(status, {408, 502, 503, 504, 500, 501, 429, 401, 403})) {
            flags.serverRetry = true;
            return true;
        }
        return false;
    }
    // No server asked for these retries, so serverRetry stays false.
    return inList(error, {12029, 12002, 12030, 12007, 12012, 12150, 12152, 12153, 12154, 12155});
}

// `chunk` and `source` run in parallel: source[k] is the original of chunk[k], so a failed chunk
// can go back as it was before PrepareEntry.
void StatsSender::CreateChunk(const Json& entries, std::size_t begin, Json& chunk, Json& source, std::size_t& next) {
    chunk = Json::array();
    source = Json::array();
    uint64_t size = 0;
    std::size_t i = begin;
    for (; i < entries.size(); ++i) {
        Json prepared = PrepareEntry(entries[i]);
        // A skipped entry is in neither array, so it won't be handed back with this chunk.
        if (prepared.is_null()) continue;
        // The prepared form is measured, as that is what gets sent; the extra byte counts a
        // separator. With a limit of 512000, an event of 511999 bytes just fits alone, and one of
        // 512000 is dropped.
        const uint64_t sum = size + compactJson(prepared).size() + 1;
        if (sum <= chunkLimit_) {
            size = sum;
            chunk.push_back(std::move(prepared));
            source.push_back(entries[i]);
        } else if (!chunk.empty()) {
            break;  // this entry starts the next chunk
        } else {
            log(2, "StatsSender::CreateChunk", "Event of %llu bytes exceeds the chunk limit, dropped",
                static_cast<unsigned long long>(sum - 1));
        }
    }
    // Always past `begin`, because the first entry is taken, skipped or dropped; the caller's loop
    // relies on that to end.
    next = i;
}

bool StatsSender::SendChunk(HttpsRequest& request, const Json& chunk, const Json& source, Json& unsent,
                            ChunkFlags& flags, const Json& entries, std::size_t rest) {
    const char* tag = "StatsSender::SendChunk";
    const std::string body = compactJson(chunk);
    request.SetBody(body);
    request.SetTimeouts(connectMs_, sendMs_, receiveMs_);
    log(5, tag, "items(%llu bytes):%s", static_cast<unsigned long long>(body.size()), body.c_str());

    Event completed;
    // Without the event the end of the request can't be awaited, so nothing is started and
    // everything goes back for a later try.
    if (!completed.get()) {
        log(2, tag, "Failed to create the completion event");
        flags.returned = true;
        ReturnToCache(source, unsent, 0);
        ReturnToCache(entries, unsent, rest);
        return false;
    }
    const plat::HANDLE done = completed.get();
    request.Start([done](void*) { plat::SetEvent(done); }, nullptr);
    if (abortEvent_) {
        // `done` comes first because the lowest signalled index is reported: a chunk that
        // completed as the abort came in is judged by its own outcome.
        const plat::HANDLE both[2] = {done, abortEvent_};
        if (plat::WaitForMultipleObjects(2, both, plat::FALSE, plat::INFINITE) == plat::WAIT_OBJECT_0 + 1) {
            request.Cancel();
            // The callback still uses `done` after a cancel, so the event must not be closed
            // before it has been signalled.
            plat::WaitForSingleObject(done, plat::INFINITE);
        }
    } else {
        plat::WaitForSingleObject(done, plat::INFINITE);
    }

    if (request.outcome() == HttpsRequest::Success) return true;
    log(3, tag, "Sending %llu bytes failed: %s", static_cast<unsigned long long>(body.size()),
        request.errorText().c_str());
    LogResponse(request.responseBody());
    if (MayRetry(request, flags)) {
        log(5, tag, "Returning chunk to cache");
        // The chunk goes before the rest, which keeps `unsent` in the original order.
        ReturnToCache(source, unsent, 0);
        ReturnToCache(entries, unsent, rest);
        flags.returned = true;
        return false;
    }
    if (request.systemError() == 0 && request.httpStatus() == 400) return true;  // dropped, the upload goes on
    // A failure for good loses this chunk only: the entries after it were never tried.
    ReturnToCache(entries, unsent, rest);
    // `returned` stays false although later entries went back, so SendToServer reports 7 instead
    // of 6.
    return false;
}

bool StatsSender::SendChunksFromCurrentCache(HttpsRequest& request, const Json& entries, Json& unsent,
                                             ChunkFlags& flags, const std::string& target) {
    std::size_t begin = 0;
    while (begin < entries.size()) {
        Json chunk, source;
        std::size_t next = begin;
        CreateChunk(entries, begin, chunk, source, next);
        // Empty when every remaining entry was skipped or dropped; no request is made then.
        if (!chunk.empty()) {
            log(4, "StatsSender::SendChunksFromCurrentCache", "Sending %llu events to %s (txid: %s)",
                static_cast<unsigned long long>(chunk.size()), target.c_str(), request.transactionId().c_str());
            if (!SendChunk(request, chunk, source, unsent, flags, entries, next)) return false;
        }
        begin = next;
    }
    // Also reached with no entries at all, so an empty array counts as success.
    return true;
}

void StatsSender::PrepareRequest(HttpsRequest& request, const std::string& host, const std::string& proxy,
                                 uint16_t port, const std::string& path) {
    request.SetServer(host, port, true);
    request.SetPath(path);
    if (!proxy.empty()) request.SetProxy(proxy);
    request.SetVerb(HttpsRequest::Post);
    request.AddHeader("Content-type", "application/json");
    request.AddTransactionId();
    // The verifier is a member and so outlives the request, which is a local of SendToServer.
    verifier_.Attach(request);
}

// ---- DPSender

Json DPSender::PrepareEntry(const Json& entry) {
    // Works on a copy, so an event that goes back to the cache carries no send time from a failed
    // try.
    Json copy = entry;
    if (!copy.is_object()) return Json();
    auto time = copy.find("time");
    if (time == copy.end() || !time->is_object()) copy["time"] = Json::object();
    copy["time"]["send_timestamp"] = nowText();
    return copy;
}

int DPSender::SendToServer(const std::string& host, const std::string& proxy, const Json& entries, Json& unsent,
                           uint16_t port) {
    unsent = Json::array();
    if (!entries.is_array()) {
        log(2, "DPSender::SendToServer", "Cache is in unknown JSON format");
        return 1;
    }
    HttpsRequest request(session_);
    PrepareRequest(request, host, proxy, port, "/upstream/v2");
    ChunkFlags flags;
    if (SendChunksFromCurrentCache(request, entries, unsent, flags, host + "/upstream/v2")) return 0;
    // Asked before the flags, because a cancelled chunk also sets `returned` and would otherwise
    // report 6.
    if (aborted()) return 8;
    return flags.returned ? 6 : 7;
}

// ---- DISSender

Json DISSender::PrepareEntry(const Json& entry) {
    if (entry.is_object()) {
        const auto payload = entry.find("payload");
        if (payload != entry.end()) return *payload;
    }
    log(2, "DISSender::PrepareEntry", "Didn't find payload: %s", compactJson(entry).c_str());
    return Json();
}

int DISSender::SendToServer(const std::string& host, uint16_t port, const std::string& proxy, const Json& entries,
                            Json& unsent, const std::string& token, const std::string& sequenceKey,
                            const std::string& path) {
    const char* tag = "DISSender::SendToServer";
    unsent = Json::array();
    if (!entries.is_array()) {
        log(2, tag, "Cache is in unknown JSON format");
        return 1;
    }
    NextAllowedServerConnectTime& backoff = NextAllowedServerConnectTime::instance();
    // No request is made during the back-off; the events go back, less those that have become too
    // old.
    if (!backoff.IsConnectAllowed()) {
        log(4, tag, "Backoff time, retry later");
        ReturnToCache(entries, unsent, 0);
        return 6;
    }
    HttpsRequest request(session_);
    PrepareRequest(request, host, proxy, port, path);
    request.AddHeader("Authorization", "Bearer " + token);
    if (!sequenceKey.empty()) request.AddHeader("X-SequenceKey", sequenceKey);
    ChunkFlags flags;
    if (SendChunksFromCurrentCache(request, entries, unsent, flags, host + ":" + std::to_string(port) + path)) {
        backoff.OnSuccess();
        return 0;
    }
    // An abort says nothing about the server, so the back-off is left as it was.
    if (aborted()) return 8;
    // Tested before `returned`, which a 401 sets as well; the other way round 9 would never be
    // reported.
    if (flags.unauthorized) {
        backoff.OnRetryableFailure(flags.serverRetry);
        return 9;
    }
    if (flags.returned) {
        backoff.OnRetryableFailure(flags.serverRetry);
        return 6;
    }
    backoff.OnPermanentFailure();
    return 7;
}

}  // namespace Datapipeline
