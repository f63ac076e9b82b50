#pragma once
// The data-intake sender's back-off, one for the whole process: after a server-side retry
// answer (or 401) no connection is made before a random delay below a bound that starts at
// 10 s and doubles per consecutive failure up to 24 h; successes, permanent failures and
// failures without a server answer clear it. Guarded by one mutex: every handle of the
// process shares it. Any thread.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/WinTypes.h"

namespace Datapipeline {

// A 32-bit number from the random source; false when it fails.
using RandomSource = std::function<bool(uint32_t*)>;
bool cryptoRandom(uint32_t* value);

// 0 for a count of 0; otherwise a number below the bound base * 2^(count - 1) (doubling
// stops once it would pass INT32_MAX), limited to `cap`: the source's number modulo the
// bound, 0xAAAAAAAA modulo it when the source fails.
uint32_t RandomBackoff(uint32_t count, uint32_t cap, uint32_t base, const RandomSource& random = cryptoRandom);

class NextAllowedServerConnectTime {
public:
    NextAllowedServerConnectTime() = default;
    virtual ~NextAllowedServerConnectTime() = default;

    static NextAllowedServerConnectTime& instance();

    virtual bool IsConnectAllowed();
    virtual bool HasFailures();
    virtual void OnRetryableFailure(bool serverSaidRetry);
    virtual void OnSuccess();
    virtual void OnPermanentFailure();

    // For tests: the random source, the clock (milliseconds since start-up) and a fresh state.
    void setRandomSource(RandomSource random);
    void setClock(std::function<uint64_t()> clock);
    void reset();
    uint64_t nextAllowedTime();

private:
    uint64_t now() const;

    std::mutex mutex_;
    uint32_t minimumIntervalMs_ = 0;
    uint32_t permanentFailureIntervalMs_ = 0;
    uint32_t backoffBaseMs_ = 10000;
    uint32_t backoffCapMs_ = 86400000;
    uint64_t nextAllowedTime_ = 0;
    uint32_t failureCount_ = 0;
    RandomSource random_ = cryptoRandom;
    std::function<uint64_t()> clock_;
};

}  // namespace Datapipeline
