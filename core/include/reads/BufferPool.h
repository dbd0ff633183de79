#pragma once
#include <deque>
#include <vector>

/// One pooled byte buffer.
struct BufferNode {
    unsigned len = 0;              ///< size of data in bytes
    unsigned char* data = nullptr; ///< from safeMalloc; zero-filled whenever handed back or refilled
    static unsigned numResized;    ///< enlargements of any node's buffer
};

/// Fixed-size byte buffers handed out and taken back last-in first-out, so that a batch of a
/// million records allocates nothing per record. Unlocked: one thread uses it.
class BufferPool {
public:
    int nextPos = 0;                 ///< index of the next node never handed out
    unsigned bufferSize = 0;         ///< size used by init
    std::deque<BufferNode*> nodes;   ///< every node, in creation order
    std::vector<BufferNode*> freeList;  ///< nodes returned by their users

    BufferPool() { freeList.reserve(1000); }
    ~BufferPool() { freePool(); }
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    /// Only while the pool is empty: n nodes of size bytes.
    void init(unsigned n, unsigned size);
    /// A node of at least size bytes (grows the pool by 1,000 nodes when all are handed out).
    BufferNode* getBuffer(unsigned size);
    /// Clears the node's buffer and keeps it for reuse; null is ignored.
    void returnBuffer(BufferNode* node);
    /// Every buffer cleared, nothing handed out; nodes kept.
    void resetPool();
    /// Releases every buffer and node.
    void freePool();
    /// Only while nothing is handed out: keeps the first n nodes.
    void trimPool(unsigned n);

private:
    void addNodes(unsigned n, unsigned size);
};
