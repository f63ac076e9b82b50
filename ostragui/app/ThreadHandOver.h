#pragma once
// Queued calls and signals between the GUI's threads (the SDK's threads, a logging thread, the
// discovery thread, the IPC sender's worker and the GUI thread) go through Qt's posted-event
// queue, whose lock is inside libQt5Core. Debian's Qt is not built with ThreadSanitizer, so
// TSan cannot see that what Qt copied for the call on the posting thread (the arguments, a
// queued functor) is read on the receiving thread only after the post. Under ThreadSanitizer
// alone, a thread other than the receiver's holds one mutex while it posts (JV_POSTING_TO),
// and the receiver takes it before a queued call runs (JV_RECEIVED_POSTS: OstraGui::event for
// the controller, the receiving slot elsewhere): the hand-over becomes an edge TSan sees.
// Other builds compile nothing. Any thread.
#include <QObject>
#include <QThread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define JV_HANDOVER_VISIBLE 1
#endif
#endif

#ifdef JV_HANDOVER_VISIBLE
#include <mutex>

namespace threadhandover {

std::recursive_mutex& handOverMutex();

// Held while a thread other than the receiver's posts to it; nothing on the receiver's own
// thread, where a signal may run its handler (and a modal box) directly.
class Posting {
public:
    explicit Posting(const QObject* receiver) : held_(QThread::currentThread() != receiver->thread()) {
        if (held_) handOverMutex().lock();
    }
    ~Posting() {
        if (held_) handOverMutex().unlock();
    }
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

private:
    const bool held_;
};

// On the receiver's thread: every post made before happens before what follows.
inline void received() { const std::lock_guard<std::recursive_mutex> lock(handOverMutex()); }

}  // namespace threadhandover

#define JV_POSTING_TO(receiver) const threadhandover::Posting jvHandOver_(receiver)
#define JV_RECEIVED_POSTS() threadhandover::received()
#else
#define JV_POSTING_TO(receiver) static_cast<void>(receiver)
#define JV_RECEIVED_POSTS() static_cast<void>(0)
#endif
