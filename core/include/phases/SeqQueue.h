#pragma once
#include <deque>
#include <utility>
#include <vector>

#include "util/IntNull.h"

class ChordMatrix;
class SeqCache;
class Timer;

/// The read scheduler of the de novo align pass: reads an update touched but did not finish
/// join the query's group, and the member with the most unaligned sequence becomes the group's
/// next query. Waiting groups sit in a queue; a running group has one query out.
/// Single-threaded: every call comes from the align pass's main thread; no locks.
class SeqQueue {
public:
    /// Scheduling state of one read.
    struct SEQ {
        int groupId;      ///< holding group; INTNULL when none
        int seqListIdx;   ///< position in that group's seqList; INTNULL when none
        int statusScore;  ///< last status score; INTNULL until scored, 0 for a group's opener
        int lastRound;    ///< holding group's round when the read was last touched or placed
        bool wasQueried;  ///< handed out as a query, and that run was not undone
        bool force;       ///< query even when complete; written by the seed-table setup
    };

    /// One group slot; slots are reused through the free list, never removed.
    struct GROUP {
        bool isActive;          ///< slot in use
        bool isRunning;         ///< one of the reads is out as a query
        int currentQueryId;     ///< that read; INTNULL when not running
        int currentRound;       ///< runs ended by seqCompleted
        int staleness;          ///< consecutive rounds that left members untouched
        int stalenessLimit;     ///< split above this: 6 at creation, 10 after a fully touched round
        int absorbedConflicts;  ///< merged groups not yet spent; each spares one split
        int nextFreeGroup;      ///< free-list link while the slot is free
        std::vector<int>* seqList;  ///< owned; the next query is always last
    };

    ChordMatrix* chordMatrix;  ///< borrowed
    SeqCache* seqCache;        ///< borrowed: the chord graph's read store
    int overhangTolerance;     ///< unaligned bases allowed at each end: 30 long mode, else 6
    std::vector<SEQ> activeSeqs;  ///< by read id
    int numActiveSeqs;         ///< reads held by a group
    std::vector<GROUP> groups;    ///< by group id
    int numActiveGroups;
    int freeGroupHead;         ///< INTNULL when no slot is free
    std::deque<int> groupQueue;   ///< waiting groups; large ones at the back in ascending size

    SeqQueue(ChordMatrix* chordMatrix, bool longMode);
    /// As above; the dip flag has no effect on scheduling.
    SeqQueue(ChordMatrix* chordMatrix, bool dip, bool longMode);
    ~SeqQueue();
    SeqQueue(const SeqQueue&) = delete;
    SeqQueue& operator=(const SeqQueue&) = delete;

    /// (query read, group id) of the next waiting group; (INTNULL, INTNULL) when none waits.
    /// The flag has no effect.
    std::pair<int, int> chooseNextSeq(bool seedOrderDone);
    /// Opens a running group whose only read and query is seqId; returns its id.
    int setNewSeqAsChosen(int seqId);
    /// Ends the run of groupId whose query seqId is finished; changed: reads the update touched.
    void seqCompleted(int seqId, int groupId, const std::vector<int>& changed, Timer* timer);
    /// Undoes the run of groupId; merges it into otherGroupId when that one is running.
    void seqConflict(int groupId, int otherGroupId);
    /// Marks every read of the one active group repeat and complete; true.
    bool setActiveAsRepeat();

    /// Complete in the read store and, when forced, already a query.
    bool isSeqFinished(int seqId) const;
    /// Score of the read's unaligned sequence; INTNULL when nothing is left to do (a covered
    /// read is marked complete here).
    int getSeqStatusScore(int seqId);
    int getNumActiveGroups() const { return numActiveGroups; }

    int newGroup();
    void freeGroup(int groupId);
    void queueAdd(int groupId);
    int queueNext();
    void splitStaleSeqs(int groupId);

private:
    /// Swaps two entries of a group's seqList, keeping their seqListIdx in step.
    void _swap(std::vector<int>& list, int a, int b);
};
