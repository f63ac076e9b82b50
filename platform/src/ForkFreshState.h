#pragma once
// Per-process state a forked child must not share with its parent (locks another thread may
// hold at the fork, caches of the parent's objects). The child cannot allocate between fork
// and exec: another thread may have held the allocator's lock at the fork, and in the child
// nobody ever releases it. So fresh instances are made in the parent before a fork and the
// child only swaps pointers. Two are kept spare, because a child may fork once more before
// its exec (the double fork of a user's process), and that fork's handlers run in the child.
// The parent's instance stays reachable from the fresh one (`abandoned`), untouched.
//
// T needs the members `T* abandoned = nullptr` and `T* nextSpare = nullptr`.
#include <atomic>

namespace plat::forkstate {

template <typename T>
class FreshAfterFork {
public:
    explicit FreshAfterFork(T*& current) : current_(current) {}

    // pthread_atfork prepare handler. Tops the spares up to two in the original process and
    // to one in a forked child: a child forking again before its exec (it may not allocate)
    // finds the one it needs left over.
    void prepare() {
        int spare = 0;
        for (T* s = spare_.load(std::memory_order_acquire); s; s = s->nextSpare) ++spare;
        for (const int wanted = forkedChild_ ? 1 : 2; spare < wanted; ++spare) {
            T* fresh = new T;
            fresh->nextSpare = spare_.load(std::memory_order_acquire);
            while (!spare_.compare_exchange_weak(fresh->nextSpare, fresh, std::memory_order_acq_rel)) {
            }
        }
    }

    // pthread_atfork child handler: no allocation, no lock (the child has one thread).
    void child() {
        forkedChild_ = true;
        T* fresh = spare_.load(std::memory_order_relaxed);
        if (!fresh) return;  // none left: the parent's state stays in use
        spare_.store(fresh->nextSpare, std::memory_order_relaxed);
        fresh->nextSpare = nullptr;
        fresh->abandoned = current_;
        current_ = fresh;
    }

private:
    T*& current_;
    bool forkedChild_ = false;  // written only in a child, before it has a second thread
    std::atomic<T*> spare_{nullptr};
};

}  // namespace plat::forkstate
