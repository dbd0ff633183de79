#pragma once

class ExtTargetRegionMgr;

/// One state of the extended target region tracker; reacts to the in-contig and in-target
/// flags changing. The states hold no data.
class ExtTargetState {
public:
    virtual ~ExtTargetState() = default;
    virtual void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) = 0;
    virtual void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) = 0;
    virtual int getTestValue() const = 0;
};

/// Neither covered nor in a targeted region.
class InitialState : public ExtTargetState {
public:
    void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) override;
    void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) override;
    int getTestValue() const override { return 0; }
};

/// Covered, no targeted region met yet.
class InContigState : public ExtTargetState {
public:
    void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) override;
    void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) override;
    int getTestValue() const override { return 1; }
};

/// Covered and in a targeted region.
class InContigAndTargetRegState : public ExtTargetState {
public:
    void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) override;
    void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) override;
    int getTestValue() const override { return 2; }
};

/// Covered past the end of a targeted region it touched.
class InExtTargetContigState : public ExtTargetState {
public:
    void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) override;
    void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) override;
    int getTestValue() const override { return 3; }
};

/// In a targeted region, not covered.
class InTargetRegionState : public ExtTargetState {
public:
    void updateContigState(ExtTargetRegionMgr* mgr, bool inContig) override;
    void updateTargetRegState(ExtTargetRegionMgr* mgr, bool inTarget) override;
    int getTestValue() const override { return 4; }
};
