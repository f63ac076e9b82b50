/*
 * Decides when the process may next connect, from the outcomes reported to it. A failure the
 * server asked to have retried raises a counter, which widens the range of a random delay; the
 * other outcomes set the counter back to zero. Callers ask IsConnectAllowed before connecting and
 * report the result afterwards.
 */
#include "BRX_Datapipeline/ConnectBackoff.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>

#include "platform/Handles.h"

namespace Datapipeline {

bool cryptoRandom(uint32_t* value) { return RAND_bytes(reinterpret_cast<unsigned char*>(value), sizeof *value) == 1; }

// With base 10 and cap 86400, a count of 3 gives bound 40 and a result from 0 to 39; from count 15
// on, 163840 is cut to 86400. If the source fails, bound 40 gives 10.
uint32_t RandomBackoff(uint32_t count, uint32_t cap, uint32_t base, const RandomSource& random) {
    if (count == 0) return 0;
    uint64_t bound = base;
    for (uint32_t i = 1; i < count; ++i) {
        if (bound * 2 > static_cast<uint64_t>(INT32_MAX)) break;
        bound *= 2;
    }
    bound = std::min<uint64_t>(bound, cap);
    if (bound == 0) return 0;
    uint32_t number = 0;
    if (!random || !random(&number)) number = 0xAAAAAAAAu;
    return static_cast<uint32_t>(number % bound);
}

NextAllowedServerConnectTime& NextAllowedServerConnectTime::instance() {
    // Allocated and never freed, so it stays usable while static objects are destroyed.
    static NextAllowedServerConnectTime* const shared = new NextAllowedServerConnectTime();
    return *shared;
}

// Called with the mutex held, so a clock that calls back into this object would deadlock.
uint64_t NextAllowedServerConnectTime::now() const { return clock_ ? clock_() : plat::GetTickCount64(); }

bool NextAllowedServerConnectTime::IsConnectAllowed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextAllowedTime_ == 0 || now() >= nextAllowedTime_;
}

bool NextAllowedServerConnectTime::HasFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failureCount_ != 0;
}

void NextAllowedServerConnectTime::OnRetryableFailure(bool serverSaidRetry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!serverSaidRetry) {
        // Without a retry answer the series of failures ends, and the next one starts again at the
        // smallest bound.
        failureCount_ = 0;
        nextAllowedTime_ = now() + std::max(minimumIntervalMs_, permanentFailureIntervalMs_);
        return;
    }
    ++failureCount_;
    const uint64_t delayMs =
        uint64_t{RandomBackoff(failureCount_, backoffCapMs_ / 1000, backoffBaseMs_ / 1000, random_)} * 1000;
    nextAllowedTime_ = now() + std::max<uint64_t>(minimumIntervalMs_, delayMs);
}

void NextAllowedServerConnectTime::OnSuccess() {
    std::lock_guard<std::mutex> lock(mutex_);
    failureCount_ = 0;
    nextAllowedTime_ = now() + minimumIntervalMs_;
}

void NextAllowedServerConnectTime::OnPermanentFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    failureCount_ = 0;
    nextAllowedTime_ = now() + std::max(minimumIntervalMs_, permanentFailureIntervalMs_);
}

void NextAllowedServerConnectTime::setRandomSource(RandomSource random) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty source restores the default one.
    random_ = random ? std::move(random) : RandomSource(cryptoRandom);
}

void NextAllowedServerConnectTime::setClock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

// The clock and the random source that were set stay in place.
void NextAllowedServerConnectTime::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    nextAllowedTime_ = 0;
    failureCount_ = 0;
}

uint64_t NextAllowedServerConnectTime::nextAllowedTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextAllowedTime_;
}

}  // namespace Datapipeline
