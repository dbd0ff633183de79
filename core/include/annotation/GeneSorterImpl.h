#pragma once

class Gene;

/// A gene order supplied by the report writer (for instance by depth).
class GeneSorterImpl {
public:
    virtual ~GeneSorterImpl() = default;
    /// True when a goes before b.
    virtual bool compare(const Gene& a, const Gene& b) const = 0;
};
