/*
 * Hands out zero-filled byte buffers and takes them back for reuse. The nodes list owns the
 * buffers, nextPos counts those handed out from it since the last reset, and freeList points to
 * returned ones, which are used first. Resetting makes the whole pool available again, so no
 * caller may still be using a buffer then.
 */
#include "reads/BufferPool.h"

#include <cstring>

#include "util/Failure.h"
#include "reads/SequenceBytes.h"

unsigned BufferNode::numResized = 0;

void BufferPool::addNodes(unsigned n, unsigned size) {
    for (unsigned i = 0; i < n; ++i) {
        BufferNode* node = new BufferNode();
        node->len = size;
        // A size of 0 still allocates one byte, while len stays 0.
        node->data = static_cast<unsigned char*>(safeMalloc(size ? size : 1));
        memset(node->data, 0, size);
        nodes.push_back(node);
    }
}

void BufferPool::init(unsigned n, unsigned size) {
    // Once the pool has nodes, a further call changes nothing, not even bufferSize.
    if (!nodes.empty()) return;
    bufferSize = size;
    addNodes(n, size);
    nextPos = 0;
}

BufferNode* BufferPool::getBuffer(unsigned size) {
    if (nodes.empty()) init(1000, bufferSize ? bufferSize : unsigned(SequenceBytes::seqSize));
    BufferNode* node;
    if (freeList.empty()) {
        if (size_t(nextPos) == nodes.size()) addNodes(1000, size);
        node = nodes[size_t(nextPos++)];
    } else {
        node = freeList.back();
        freeList.pop_back();
    }
    // Bytes up to the old len are already zero, so only the new part is cleared: growing from 100
    // to 250 clears bytes 100 to 249.
    if (node->len < size) {
        node->data = static_cast<unsigned char*>(safeRealloc(node->data, size));
        memset(node->data + node->len, 0, size - node->len);
        node->len = size;
        ++BufferNode::numResized;
    }
    return node;
}

// Clearing here is what lets getBuffer skip it. A node must be returned once only, or freeList
// would hand it to two users.
void BufferPool::returnBuffer(BufferNode* node) {
    if (!node) return;
    memset(node->data, 0, node->len);
    freeList.push_back(node);
}

void BufferPool::resetPool() {
    for (BufferNode* n : nodes) memset(n->data, 0, n->len);
    // With nextPos back at 0 the nodes are handed out in order again; a node left in freeList
    // would go out twice.
    freeList.clear();
    nextPos = 0;
}

void BufferPool::freePool() {
    for (BufferNode* n : nodes) {
        safeFree(n->data);
        delete n;
    }
    nodes.clear();
    freeList.clear();
    nextPos = 0;
}

void BufferPool::trimPool(unsigned n) {
    // Trimming needs nextPos at 0, since later nodes might otherwise be in use.
    if (nextPos != 0 || nodes.size() <= n) return;
    for (size_t i = n; i < nodes.size(); ++i) {
        safeFree(nodes[i]->data);
        delete nodes[i];
    }
    nodes.resize(n);
    freeList.clear();
}
