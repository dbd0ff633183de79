#pragma once

#include <pthread.h>

#include <atomic>

#include "util/Failure.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"

/// Holder of one lazily created instance of T per thread. Nodes are only appended, complete
/// before they are published, and never moved, so a lookup takes no lock and a returned
/// reference stays valid until the holder is destroyed.
template <class T>
class threadstatic {
public:
    struct Node {
        pthread_t threadId;        ///< the owning thread
        bool isNew;                ///< the owner's latest operator* created the instance
        T value;                   ///< default-constructed
        std::atomic<Node*> next;   ///< null at the tail

        explicit Node(pthread_t id) : threadId(id), isNew(true), value(), next(nullptr) {}
    };

    std::atomic<Node*> head;  ///< null while no thread has asked
    Node* cursor;             ///< next node of the iteration (moved by one thread only)
    ThreadMutex mutex;        ///< serialises appends

    threadstatic() : head(nullptr), cursor(nullptr) {}

    /// Destroys every instance, unless the process is leaving through the coordinated exit.
    ~threadstatic() {
        if (atexitFlag) return;
        Node* n = head.load(std::memory_order_acquire);
        while (n != nullptr) {
            Node* next = n->next.load(std::memory_order_relaxed);
            delete n;
            n = next;
        }
        head.store(nullptr, std::memory_order_relaxed);
    }
    threadstatic(const threadstatic&) = delete;
    threadstatic& operator=(const threadstatic&) = delete;

    /// The calling thread's own instance, created on its first call.
    T& operator*() {
        const pthread_t self = pthread_self();
        if (Node* n = _find(self)) {
            n->isNew = false;
            return n->value;
        }
        Node* node = new Node(self);  // complete before it is linked
        ThreadLock lock(mutex);
        Node* tail = head.load(std::memory_order_relaxed);
        if (tail == nullptr) {
            head.store(node, std::memory_order_release);
        } else {
            while (Node* next = tail->next.load(std::memory_order_relaxed)) tail = next;
            tail->next.store(node, std::memory_order_release);
        }
        return node->value;
    }

    /// Whether the calling thread's latest operator* created its instance (not cleared).
    bool wasNew() {
        Node* n = _find(pthread_self());
        if (n == nullptr) {
            SAFE_ASSERT(false);
            return false;
        }
        return n->isNew;
    }

    void iterStart() { cursor = head.load(std::memory_order_acquire); }
    bool iterHasMore() { return cursor != nullptr; }
    /// The instance at the cursor (threads in the order they first asked); advances the cursor.
    T& iterNext() {
        SAFE_ASSERT(iterHasMore());
        if (cursor == nullptr) return _pastEnd();
        Node* n = cursor;
        cursor = n->next.load(std::memory_order_acquire);
        return n->value;
    }

    Node* _find(pthread_t self) const {
        for (Node* n = head.load(std::memory_order_acquire); n != nullptr;
             n = n->next.load(std::memory_order_acquire))
            if (pthread_equal(n->threadId, self)) return n;
        return nullptr;
    }

    /// Reached only while the process is exiting (the failed assertion returned).
    static T& _pastEnd() {
        static T none{};
        return none;
    }
};
