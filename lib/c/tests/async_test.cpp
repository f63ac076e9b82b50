// The event loop against real descriptors: eventfd events, pipes and socketpairs. Every
// hand-over is awaited on the loop's notification handle (no sleeps); absence of a callback
// is shown by a later event of higher index winning the next hand-over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "jvlib/jvasync.h"
#include "jvlib/jvevent.h"
#include "jvlib/jvlog.h"

namespace {

// Thread-safe capture of the library's log lines (the loop thread logs too).
class ThreadLogCapture {
public:
    ThreadLogCapture()
    {
        jv_log_callback_set(nullptr, &ThreadLogCapture::callback, this);
        jv_log_callback_set_level(nullptr, 13);
        jv_log_callback_enable(nullptr);
    }
    ~ThreadLogCapture()
    {
        jv_log_callback_disable(nullptr);
        jv_log_callback_set(nullptr, nullptr, nullptr);
    }
    std::vector<std::pair<int, std::string>> lines()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    size_t count(const std::string &text)
    {
        auto all = lines();
        return std::count_if(all.begin(), all.end(), [&](const auto &l) { return l.second == text; });
    }

private:
    static int callback(const char *message, size_t length, int level, int64_t, void *user)
    {
        auto *self = static_cast<ThreadLogCapture *>(user);
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->lines_.emplace_back(level, std::string(message, length));
        return 0;
    }
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Waits until the loop has handed an event over (the notification handle is readable).
void await_handover(jvasync *loop)
{
    pollfd pfd{jv_async_get_native_handle(loop), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 20000), 1) << "the loop handed nothing over";
}

struct Recorder {
    std::vector<int> calls;
    pthread_t owner = pthread_self();
    bool off_owner_thread = false;
};

struct EventCase {
    Recorder *recorder;
    int id;
    int event;
    bool reset;
};

void on_event(void *argument)
{
    auto *c = static_cast<EventCase *>(argument);
    if (!pthread_equal(pthread_self(), c->recorder->owner))
        c->recorder->off_owner_thread = true;
    c->recorder->calls.push_back(c->id);
    if (c->reset)
        jv_event_reset(c->event);
}

struct TimeoutRecord {
    std::vector<std::pair<int, jv_error>> *fired;
    int id;
};

void on_timeout(jv_error error, void *argument)
{
    auto *r = static_cast<TimeoutRecord *>(argument);
    r->fired->emplace_back(r->id, error);
}

// A millisecond reading of the coarse clock: the retry below wants registrations and query within one.
uint64_t tick()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

uint64_t precise_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

struct PunctualityRecord {
    uint64_t registered_ns;
    uint64_t fired_ns;
    uint32_t delay_ms;
};

void on_punctuality(jv_error error, void *argument)
{
    auto *r = static_cast<PunctualityRecord *>(argument);
    EXPECT_EQ(error, 201);
    r->fired_ns = precise_ns();
}

// No timeout may fire before its delay has passed on the precise clock, whatever the phase of
// the clock's tick at registration (a coarse clock lags it).
TEST(JvAsync, NoTimeoutFiresBeforeItsDelay)
{
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    std::vector<PunctualityRecord> records(120);
    for (size_t i = 0; i < records.size(); i++) {
        records[i].delay_ms = uint32_t(i % 12);
        records[i].fired_ns = 0;
        records[i].registered_ns = precise_ns();
        ASSERT_NE(jv_async_register_timeout_ms(loop, records[i].delay_ms, on_punctuality, &records[i]), nullptr);
        // Spread the registrations over several ticks of the coarse clock.
        if (i % 10 == 9)
            usleep(700);
    }
    size_t fired = 0;
    while (fired < records.size()) {
        jv_async_poll(loop);
        jv_async_process(loop);
        fired = size_t(std::count_if(records.begin(), records.end(), [](const PunctualityRecord &r) { return r.fired_ns != 0; }));
    }
    for (const PunctualityRecord &r : records)
        EXPECT_GE(r.fired_ns - r.registered_ns, uint64_t(r.delay_ms) * 1000000u) << "delay " << r.delay_ms << " ms";
    jv_async_destroy(loop);
}

TEST(JvAsync, EmptyLoopHasNothingToDo)
{
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(jv_async_process(loop), 0);
    EXPECT_EQ(jv_async_get_timeout_ms(loop), -1);
    EXPECT_EQ(jv_async_unregister_event(loop, 12345), 207);
    jv_async_destroy(loop);
}

TEST(JvAsync, TimeoutsFireByDueTimeThenRegistrationOrder)
{
    std::vector<std::pair<int, jv_error>> fired;
    TimeoutRecord records[3] = {{&fired, 0}, {&fired, 1}, {&fired, 2}};
    jvasync *loop = nullptr;
    // The three registrations and the query must fall within one reading of the loop's clock.
    for (int attempt = 0; attempt < 100; attempt++) {
        loop = jv_async_create();
        ASSERT_NE(loop, nullptr);
        uint64_t before = tick();
        ASSERT_NE(jv_async_register_timeout_ms(loop, 30, on_timeout, &records[0]), nullptr);
        ASSERT_NE(jv_async_register_timeout_ms(loop, 10, on_timeout, &records[1]), nullptr);
        ASSERT_NE(jv_async_register_timeout_ms(loop, 10, on_timeout, &records[2]), nullptr);
        int32_t left = jv_async_get_timeout_ms(loop);
        if (tick() == before) {
            EXPECT_EQ(left, 10);
            break;
        }
        jv_async_destroy(loop);
        loop = nullptr;
        fired.clear();
    }
    ASSERT_NE(loop, nullptr) << "the clock never stood still";
    jv_error result = 214;
    while (fired.size() < 3) {
        EXPECT_EQ(result, 214);
        jv_async_poll(loop);
        result = jv_async_process(loop);
    }
    EXPECT_EQ(result, 0);
    const std::vector<std::pair<int, jv_error>> expected = {{1, 201}, {2, 201}, {0, 201}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(jv_async_get_timeout_ms(loop), -1);
    jv_async_destroy(loop);
    EXPECT_EQ(fired.size(), 3u) << "a fired timeout was completed again at destruction";
}

// Thousands of timeouts in random order, some cancelled: those due now fire in registration
// order in the first process call, the cancelled ones complete with 125 in the order they
// were cancelled, and the rest complete with 125 at destruction by due time, equal due times
// in registration order (delays 100 s apart, far beyond the time the registrations take).
TEST(JvAsync, ManyTimeoutsKeepDueTimeThenRegistrationOrder)
{
    constexpr int kCount = 3000;
    std::vector<std::pair<int, jv_error>> fired;
    std::vector<TimeoutRecord> records(kCount);
    std::vector<uint32_t> delays(kCount);
    std::vector<jvasyncop *> ops(kCount);
    std::mt19937 rng(146);
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    for (int i = 0; i < kCount; i++) {
        records[i] = {&fired, i};
        delays[i] = uint32_t(rng() % 8) * 100000u; // 0 (due now) or 100 s steps
        ops[i] = jv_async_register_timeout_ms(loop, delays[i], on_timeout, &records[i]);
        ASSERT_NE(ops[i], nullptr);
    }
    std::vector<int> cancelled;
    std::vector<char> is_cancelled(kCount, 0);
    for (int i = 0; i < kCount; i++)
        if (rng() % 4 == 0) {
            cancelled.push_back(i);
            is_cancelled[size_t(i)] = 1;
        }
    std::shuffle(cancelled.begin(), cancelled.end(), rng); // neither due nor registration order
    for (int i : cancelled) jv_async_cancel(loop, ops[size_t(i)]);
    EXPECT_EQ(jv_async_process(loop), 214);

    // Cancelled operations complete first, oldest cancellation first; then the due ones fire.
    std::vector<std::pair<int, jv_error>> expected;
    for (int i : cancelled) expected.emplace_back(i, 125);
    for (int i = 0; i < kCount; i++)
        if (delays[size_t(i)] == 0 && !is_cancelled[size_t(i)]) expected.emplace_back(i, 201);
    ASSERT_EQ(fired, expected);

    jv_async_destroy(loop);
    std::vector<int> rest;
    for (int i = 0; i < kCount; i++)
        if (delays[size_t(i)] != 0 && !is_cancelled[size_t(i)]) rest.push_back(i);
    std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return delays[size_t(a)] < delays[size_t(b)]; });
    for (int i : rest) expected.emplace_back(i, 125);
    EXPECT_EQ(fired, expected);
}

// Destruction completes pending timeouts by due time, equal due times in registration order,
// however far apart the due times lie: delays in classes 100 s apart (registered in a tight
// loop, so a class holds runs of equal due times) and classes 50 minutes apart (a spread beyond
// 2^32 microseconds).
TEST(JvAsync, DestructionKeepsDueThenRegistrationOrderAtEverySpread)
{
    struct Case {
        const char *name;
        int count;
        uint32_t first_ms;
        uint32_t step_ms;
        int classes;
    };
    const Case cases[] = {
        {"one", 1, 60000, 0, 1},
        {"bursts of equal delays", 5000, 600000, 100000, 3},
        {"hours apart", 3000, 60000, 3000000, 3},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<int, jv_error>> fired;
        std::vector<TimeoutRecord> records(size_t(c.count));
        std::vector<uint32_t> delays(size_t(c.count));
        jvasync *loop = jv_async_create();
        ASSERT_NE(loop, nullptr) << c.name;
        for (int i = 0; i < c.count; i++) {
            records[size_t(i)] = {&fired, i};
            // Classes interleaved, so registration order is not due order.
            delays[size_t(i)] = c.first_ms + uint32_t((c.count - i) % c.classes) * c.step_ms;
            ASSERT_NE(jv_async_register_timeout_ms(loop, delays[size_t(i)], on_timeout, &records[size_t(i)]), nullptr);
        }
        jv_async_destroy(loop);
        std::vector<int> order(size_t(c.count));
        for (int i = 0; i < c.count; i++) order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return delays[size_t(a)] < delays[size_t(b)]; });
        std::vector<std::pair<int, jv_error>> expected;
        for (int i : order) expected.emplace_back(i, 125);
        EXPECT_EQ(fired, expected) << c.name;
    }
}

// Timeouts outlive the blocks they came from: a burst that fires whole, a callback that
// cancels pending ones and registers more, a second burst on the freed blocks; every timeout
// completes exactly once with its own argument.
struct Burst {
    jvasync *loop;
    std::vector<jvasyncop *> *pending;
    std::vector<TimeoutRecord> *added;
};

void cancel_pending_and_register(jv_error error, void *argument)
{
    auto *b = static_cast<Burst *>(argument);
    EXPECT_EQ(error, 201);
    for (size_t i = 0; i < b->pending->size(); i += 2) jv_async_cancel(b->loop, (*b->pending)[i]);
    for (TimeoutRecord &r : *b->added) EXPECT_NE(jv_async_register_timeout_ms(b->loop, 0, on_timeout, &r), nullptr);
}

TEST(JvAsync, TimeoutsCompleteOnceAcrossBurstsThatReuseTheirBlocks)
{
    constexpr int kBurst = 3000, kPending = 400, kAdded = 300;
    std::vector<std::pair<int, jv_error>> fired;
    std::vector<TimeoutRecord> first(kBurst), second(kBurst), pending(kPending), added(kAdded);
    for (int i = 0; i < kBurst; i++) {
        first[size_t(i)] = {&fired, i};
        second[size_t(i)] = {&fired, 10000 + i};
    }
    for (int i = 0; i < kPending; i++) pending[size_t(i)] = {&fired, 20000 + i};
    for (int i = 0; i < kAdded; i++) added[size_t(i)] = {&fired, 30000 + i};
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    std::vector<std::pair<int, jv_error>> expected;

    // A burst that fires whole: every block is free again.
    for (TimeoutRecord &r : first) ASSERT_NE(jv_async_register_timeout_ms(loop, 0, on_timeout, &r), nullptr);
    EXPECT_EQ(jv_async_process(loop), 0);
    for (int i = 0; i < kBurst; i++) expected.emplace_back(i, 201);
    ASSERT_EQ(fired, expected);

    // Pending ones, then a callback that cancels every other one and registers more.
    std::vector<jvasyncop *> ops;
    for (TimeoutRecord &r : pending) {
        ops.push_back(jv_async_register_timeout_ms(loop, 600000, on_timeout, &r));
        ASSERT_NE(ops.back(), nullptr);
    }
    Burst burst{loop, &ops, &added};
    ASSERT_NE(jv_async_register_timeout_ms(loop, 0, cancel_pending_and_register, &burst), nullptr);
    for (TimeoutRecord &r : second) ASSERT_NE(jv_async_register_timeout_ms(loop, 0, on_timeout, &r), nullptr);
    while (jv_async_get_timeout_ms(loop) == 0) jv_async_process(loop);
    // The added ones were registered after the second burst, due no earlier: they fire after it.
    for (int i = 0; i < kBurst; i++) expected.emplace_back(10000 + i, 201);
    for (int i = 0; i < kAdded; i++) expected.emplace_back(30000 + i, 201);
    for (int i = 0; i < kPending; i += 2) expected.emplace_back(20000 + i, 125);
    std::vector<std::pair<int, jv_error>> sorted_tail(fired.begin() + kBurst, fired.end());
    std::vector<std::pair<int, jv_error>> expected_tail(expected.begin() + kBurst, expected.end());
    std::sort(sorted_tail.begin(), sorted_tail.end());
    std::sort(expected_tail.begin(), expected_tail.end());
    ASSERT_EQ(sorted_tail, expected_tail);
    // Within each kind, registration order.
    for (int base : {10000, 30000}) {
        int last = -1;
        for (const auto &f : fired)
            if (f.first >= base && f.first < base + kBurst) {
                EXPECT_GT(f.first, last);
                last = f.first;
            }
    }

    jv_async_destroy(loop);
    for (int i = 1; i < kPending; i += 2) expected_tail.emplace_back(20000 + i, 125);
    std::vector<std::pair<int, jv_error>> all_tail(fired.begin() + kBurst, fired.end());
    std::sort(all_tail.begin(), all_tail.end());
    std::sort(expected_tail.begin(), expected_tail.end());
    EXPECT_EQ(all_tail, expected_tail);
    // The uncancelled pending ones complete last, in registration order.
    std::vector<std::pair<int, jv_error>> last(fired.end() - kPending / 2, fired.end());
    std::vector<std::pair<int, jv_error>> last_expected;
    for (int i = 1; i < kPending; i += 2) last_expected.emplace_back(20000 + i, 125);
    EXPECT_EQ(last, last_expected);
}

// Callbacks run by the destruction may cancel a timeout still to complete and register new
// ones: each timeout still completes exactly once with 125, the earliest first.
struct AtDestruction {
    jvasync *loop;
    jvasyncop *later;
    std::vector<std::pair<int, jv_error>> *fired;
    TimeoutRecord *added;
};

void cancel_and_register(jv_error error, void *argument)
{
    auto *d = static_cast<AtDestruction *>(argument);
    d->fired->emplace_back(0, error);
    jv_async_cancel(d->loop, d->later);
    EXPECT_NE(jv_async_register_timeout_ms(d->loop, 5, on_timeout, d->added), nullptr);
}

TEST(JvAsync, DestructionCompletesEveryTimeoutOnceAlsoThoseItsCallbacksTouch)
{
    std::vector<std::pair<int, jv_error>> fired;
    TimeoutRecord later{&fired, 1}, added{&fired, 2};
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    AtDestruction first{loop, nullptr, &fired, &added};
    ASSERT_NE(jv_async_register_timeout_ms(loop, 500000, cancel_and_register, &first), nullptr);
    first.later = jv_async_register_timeout_ms(loop, 600000, on_timeout, &later);
    ASSERT_NE(first.later, nullptr);
    jv_async_destroy(loop);
    const std::vector<std::pair<int, jv_error>> expected = {{0, 125}, {1, 125}, {2, 125}};
    EXPECT_EQ(fired, expected);
}

TEST(JvAsync, CancelledAndPendingTimeoutsCompleteOnceWith125)
{
    std::vector<std::pair<int, jv_error>> fired;
    TimeoutRecord cancelled{&fired, 1}, pending{&fired, 2};
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    jvasyncop *op = jv_async_register_timeout_ms(loop, 600000, on_timeout, &cancelled);
    ASSERT_NE(jv_async_register_timeout_ms(loop, 600000, on_timeout, &pending), nullptr);
    EXPECT_GT(jv_async_get_timeout_ms(loop), 599000);
    jv_async_cancel(loop, op);
    EXPECT_TRUE(fired.empty()) << "cancellation completes in the next process call, not at once";
    EXPECT_EQ(jv_async_process(loop), 214);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(1, jv_error(125)));
    EXPECT_EQ(jv_async_process(loop), 214);
    EXPECT_EQ(fired.size(), 1u);
    jv_async_destroy(loop);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1], std::make_pair(2, jv_error(125)));
}

// A timeout callback that cancels another timeout that is due at the same time: the other
// never fires and completes with 125 in the same process call.
struct CancelOther {
    jvasync *loop;
    jvasyncop *other;
    std::vector<std::pair<int, jv_error>> *fired;
};

void cancel_other(jv_error error, void *argument)
{
    auto *c = static_cast<CancelOther *>(argument);
    c->fired->emplace_back(0, error);
    jv_async_cancel(c->loop, c->other);
}

TEST(JvAsync, TimeoutCallbackMayCancelAnotherDueTimeout)
{
    std::vector<std::pair<int, jv_error>> fired;
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    CancelOther first{loop, nullptr, &fired};
    TimeoutRecord second{&fired, 1};
    ASSERT_NE(jv_async_register_timeout_ms(loop, 0, cancel_other, &first), nullptr);
    first.other = jv_async_register_timeout_ms(loop, 0, on_timeout, &second);
    ASSERT_NE(first.other, nullptr);
    EXPECT_EQ(jv_async_process(loop), 0);
    const std::vector<std::pair<int, jv_error>> expected = {{0, 201}, {1, 125}};
    EXPECT_EQ(fired, expected);
    jv_async_destroy(loop);
}

TEST(JvAsync, EventsRunOnTheOwnerThreadOnePerProcessLowestIndexFirst)
{
    Recorder recorder;
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    int manual = jv_event_create(1, 0);
    int automatic = jv_event_create(0, 0);
    int late = jv_event_create(1, 0);
    ASSERT_GE(manual, 0);
    ASSERT_GE(automatic, 0);
    ASSERT_GE(late, 0);
    EventCase cases[] = {{&recorder, 0, manual, true}, {&recorder, 1, automatic, false}, {&recorder, 2, late, true}};
    ASSERT_EQ(jv_async_register_event(loop, manual, on_event, &cases[0]), 0);
    ASSERT_EQ(jv_async_register_event(loop, automatic, on_event, &cases[1]), 0);
    ASSERT_EQ(jv_async_register_event(loop, late, on_event, &cases[2]), 0);

    // The loop thread is parked on `late` while the other two are set from another
    // thread, so its next wait sees both: the lower index goes first.
    jv_event_set(late);
    await_handover(loop);
    std::thread([&] {
        jv_event_set(automatic);
        jv_event_set(manual);
    }).join();
    EXPECT_EQ(jv_async_process(loop), 214);
    await_handover(loop);
    EXPECT_EQ(jv_async_process(loop), 214);
    await_handover(loop);
    EXPECT_EQ(jv_async_process(loop), 214);
    EXPECT_EQ(recorder.calls, (std::vector<int>{2, 0, 1}));

    // The auto-reset event was reset by the wait that saw it: the later event, of higher
    // index, is the next one handed over.
    jv_event_set(late);
    await_handover(loop);
    EXPECT_EQ(jv_async_process(loop), 214);
    EXPECT_EQ(recorder.calls, (std::vector<int>{2, 0, 1, 2}));
    EXPECT_FALSE(recorder.off_owner_thread);

    EXPECT_EQ(jv_async_unregister_event(loop, manual), 0);
    EXPECT_EQ(jv_async_unregister_event(loop, manual), 207);
    EXPECT_EQ(jv_async_unregister_event(loop, automatic), 0);
    EXPECT_EQ(jv_async_unregister_event(loop, late), 0);
    EXPECT_EQ(jv_async_process(loop), 0);
    jv_async_destroy(loop);
    jv_event_close(manual);
    jv_event_close(automatic);
    jv_event_close(late);
}

TEST(JvAsync, ASignalledEventThatIsNotResetFiresAgain)
{
    Recorder recorder;
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    int sticky = jv_event_create(1, 1);
    EventCase c{&recorder, 7, sticky, false};
    ASSERT_EQ(jv_async_register_event(loop, sticky, on_event, &c), 0);
    for (int i = 0; i < 3; i++) {
        await_handover(loop);
        jv_async_process(loop);
    }
    EXPECT_EQ(recorder.calls, (std::vector<int>{7, 7, 7}));
    jv_async_destroy(loop);
    jv_event_close(sticky);
}

// A pipe is an event too: readable means signalled, the callback drains it.
struct PipeReader {
    int fd;
    std::string got;
};

void drain_pipe(void *argument)
{
    auto *p = static_cast<PipeReader *>(argument);
    char buffer[64];
    ssize_t n = read(p->fd, buffer, sizeof buffer);
    if (n > 0)
        p->got.append(buffer, size_t(n));
}

TEST(JvAsync, PipeDescriptorServesAsEvent)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    PipeReader reader{fds[0], {}};
    ASSERT_EQ(jv_async_register_event(loop, fds[0], drain_pipe, &reader), 0);
    ASSERT_EQ(write(fds[1], "ping", 4), 4);
    await_handover(loop);
    EXPECT_EQ(jv_async_process(loop), 214);
    EXPECT_EQ(reader.got, "ping");
    jv_async_destroy(loop);
    close(fds[0]);
    close(fds[1]);
}

TEST(JvAsync, SeventyEventsWaitSixtyThreeAtATime)
{
    ThreadLogCapture capture;
    Recorder recorder;
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    std::vector<int> events;
    std::vector<EventCase> cases(70);
    for (int i = 0; i < 70; i++) {
        events.push_back(jv_event_create(1, 0));
        ASSERT_GE(events.back(), 0);
        cases[i] = {&recorder, i, events[i], true};
        ASSERT_EQ(jv_async_register_event(loop, events[i], on_event, &cases[i]), 0);
    }
    // Event 65 is beyond the 63 waited on: event 3, set after it, is handed over first.
    jv_event_set(events[65]);
    jv_event_set(events[3]);
    await_handover(loop);
    jv_async_process(loop);
    EXPECT_EQ(recorder.calls, (std::vector<int>{3}));

    std::string last_waited = "[JVASYNC-THREAD] event #63 0x" + [&] {
        char hex[16];
        snprintf(hex, sizeof hex, "%x", unsigned(events[62]));
        return std::string(hex);
    }();
    EXPECT_GE(capture.count("[JVASYNC-THREAD] WSA_MAXIMUM_WAIT_EVENTS exceeded"), 1u);
    EXPECT_GE(capture.count(last_waited), 1u);
    for (const auto &line : capture.lines())
        EXPECT_NE(line.second.rfind("[JVASYNC-THREAD] event #64 ", 0), 0u) << line.second;
    for (const auto &line : capture.lines()) {
        if (line.second == "[JVASYNC-THREAD] WSA_MAXIMUM_WAIT_EVENTS exceeded") {
            EXPECT_EQ(line.first, 6);
        }
    }

    // Making room lets event 65 into the wait.
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(jv_async_unregister_event(loop, events[i]), 0);
    await_handover(loop);
    jv_async_process(loop);
    EXPECT_EQ(recorder.calls, (std::vector<int>{3, 65}));
    jv_async_destroy(loop);
    for (int e : events)
        jv_event_close(e);
}

struct SocketProbe {
    jvasync *loop;
    int s;
    int reads = 0;
    int writes = 0;
    int empty_reads = 0;
    size_t read_size = 4096;
    std::string got;
    bool unregister_in_read = false;
};

void on_readable(void *argument)
{
    auto *p = static_cast<SocketProbe *>(argument);
    p->reads++;
    char buffer[4096];
    ssize_t n = recv(p->s, buffer, std::min(p->read_size, sizeof buffer), 0);
    if (n > 0)
        p->got.append(buffer, size_t(n));
    else
        p->empty_reads++;
    if (p->unregister_in_read) {
        EXPECT_EQ(jv_async_unregister_socket_read(p->loop, p->s), 0);
        EXPECT_EQ(jv_async_unregister_socket_write(p->loop, p->s), 0);
    }
}

void on_writable(void *argument)
{
    static_cast<SocketProbe *>(argument)->writes++;
}

class JvAsyncSocket : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
        loop_ = jv_async_create();
        ASSERT_NE(loop_, nullptr);
        probe_.loop = loop_;
        probe_.s = pair_[0];
    }
    void TearDown() override
    {
        if (loop_ != nullptr)
            jv_async_destroy(loop_);
        close(pair_[0]);
        close(pair_[1]);
    }
    int pair_[2] = {-1, -1};
    jvasync *loop_ = nullptr;
    SocketProbe probe_;
};

TEST_F(JvAsyncSocket, OneReadCallbackPerWriteOfThePeer)
{
    ASSERT_EQ(jv_async_register_socket_read(loop_, pair_[0], on_readable, &probe_), 0);
    const std::string words[] = {"alpha", "be", "gamma!"};
    std::string sent;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(send(pair_[1], words[i].data(), words[i].size(), 0), ssize_t(words[i].size()));
        sent += words[i];
        await_handover(loop_);
        EXPECT_EQ(jv_async_process(loop_), 214);
        EXPECT_EQ(probe_.reads, i + 1);
    }
    EXPECT_EQ(probe_.got, sent);
    EXPECT_EQ(probe_.empty_reads, 0);
    EXPECT_EQ(jv_async_unregister_socket_read(loop_, pair_[0]), 0);
    EXPECT_EQ(jv_async_process(loop_), 0);
}

TEST_F(JvAsyncSocket, ReadIsLevelTriggered)
{
    probe_.read_size = 1;
    ASSERT_EQ(jv_async_register_socket_read(loop_, pair_[0], on_readable, &probe_), 0);
    ASSERT_EQ(send(pair_[1], "xyz", 3, 0), 3);
    for (int i = 0; i < 3; i++) {
        await_handover(loop_);
        jv_async_process(loop_);
    }
    EXPECT_EQ(probe_.got, "xyz");
    EXPECT_EQ(probe_.reads, 3);
    EXPECT_EQ(probe_.empty_reads, 0);
}

TEST_F(JvAsyncSocket, WritableSocketIsReportedOnceNotAStream)
{
    Recorder recorder;
    int marker = jv_event_create(1, 0);
    EventCase c{&recorder, 1, marker, true};
    ASSERT_EQ(jv_async_register_socket_write(loop_, pair_[0], on_writable, &probe_), 0);
    ASSERT_EQ(jv_async_register_event(loop_, marker, on_event, &c), 0);
    await_handover(loop_);
    jv_async_process(loop_);
    EXPECT_EQ(probe_.writes, 1);
    // The socket stays writable; had it kept firing, its lower index would win over the
    // marker every time.
    for (int i = 0; i < 3; i++) {
        jv_event_set(marker);
        await_handover(loop_);
        jv_async_process(loop_);
        EXPECT_EQ(probe_.writes, 1);
        EXPECT_EQ(recorder.calls.size(), size_t(i + 1));
    }

    // Filled until it would block, then drained by the peer: writable again, reported again.
    std::string block(65536, 'x');
    while (send(pair_[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    char sink[65536];
    while (recv(pair_[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    await_handover(loop_);
    jv_async_process(loop_);
    EXPECT_GE(probe_.writes, 2);
    EXPECT_EQ(jv_async_unregister_event(loop_, marker), 0);
    jv_event_close(marker);
}

TEST_F(JvAsyncSocket, DirectionsRegisterAndUnregisterIndependently)
{
    ThreadLogCapture capture;
    EXPECT_EQ(jv_async_unregister_socket_read(loop_, pair_[0]), 207);
    EXPECT_EQ(capture.count("socket " + std::to_string(pair_[0]) + " was not registered"), 1u);
    ASSERT_EQ(jv_async_register_socket_read(loop_, pair_[0], on_readable, &probe_), 0);
    ASSERT_EQ(jv_async_register_socket_write(loop_, pair_[0], on_writable, &probe_), 0);
    EXPECT_NE(fcntl(pair_[0], F_GETFL) & O_NONBLOCK, 0) << "a registered socket is non-blocking";
    EXPECT_EQ(jv_async_unregister_socket_write(loop_, pair_[0]), 0);
    EXPECT_EQ(jv_async_unregister_socket_write(loop_, pair_[0]), 207);
    EXPECT_EQ(capture.count("socket " + std::to_string(pair_[0]) + " was not registered for writing"), 1u);
    // Reading still works after writing went away.
    ASSERT_EQ(send(pair_[1], "k", 1, 0), 1);
    bool got = false;
    while (!got) {
        await_handover(loop_);
        jv_async_process(loop_);
        got = probe_.got == "k";
    }
    EXPECT_EQ(jv_async_process(loop_), 214);
    EXPECT_EQ(jv_async_unregister_socket_read(loop_, pair_[0]), 0);
    EXPECT_EQ(jv_async_unregister_socket_read(loop_, pair_[0]), 207);
    EXPECT_EQ(jv_async_process(loop_), 0) << "the socket's item and event are gone";
}

TEST_F(JvAsyncSocket, ReadCallbackMayUnregisterBothDirections)
{
    probe_.unregister_in_read = true;
    ASSERT_EQ(send(pair_[1], "q", 1, 0), 1);
    // Readable and writable at once: the read callback removes the item before the write
    // step would run.
    ASSERT_EQ(jv_async_register_socket_read(loop_, pair_[0], on_readable, &probe_), 0);
    ASSERT_EQ(jv_async_register_socket_write(loop_, pair_[0], on_writable, &probe_), 0);
    await_handover(loop_);
    EXPECT_EQ(jv_async_process(loop_), 0);
    EXPECT_EQ(probe_.reads, 1);
    EXPECT_EQ(probe_.writes, 0);
}

TEST(JvAsync, DestroyReturnsWithAnEventParkedAtTheOwner)
{
    Recorder recorder;
    jvasync *loop = jv_async_create();
    ASSERT_NE(loop, nullptr);
    int event = jv_event_create(1, 1);
    EventCase c{&recorder, 0, event, false};
    ASSERT_EQ(jv_async_register_event(loop, event, on_event, &c), 0);
    await_handover(loop);
    jv_async_destroy(loop);
    EXPECT_TRUE(recorder.calls.empty()) << "destruction runs no event callback";
    jv_event_close(event);
}

TEST(JvEvent, ManualStaysSignalledAutoResetsOnWait)
{
    int manual = jv_event_create(1, 0);
    int automatic = jv_event_create(0, 1);
    ASSERT_GE(manual, 0);
    ASSERT_GE(automatic, 0);
    EXPECT_EQ(jv_event_wait(manual, 0), 1);
    EXPECT_EQ(jv_event_set(manual), 0);
    EXPECT_EQ(jv_event_set(manual), 0);
    EXPECT_EQ(jv_event_wait(manual, 0), 0);
    EXPECT_EQ(jv_event_wait(manual, 0), 0);
    EXPECT_EQ(jv_event_reset(manual), 0);
    EXPECT_EQ(jv_event_wait(manual, 0), 1);
    EXPECT_EQ(jv_event_wait(automatic, 0), 0);
    EXPECT_EQ(jv_event_wait(automatic, 0), 1);
    EXPECT_EQ(jv_event_close(manual), 0);
    EXPECT_EQ(jv_event_close(automatic), 0);
}

}  // namespace
