#pragma once

#include "annotation/GeneSorterImpl.h"

/// Orders genes by read depth, rising or (descending set) falling.
class SortByGeneDepth : public GeneSorterImpl {
public:
    bool descending;

    explicit SortByGeneDepth(bool descending_ = false) : descending(descending_) {}
    bool compare(const Gene& a, const Gene& b) const override;
};
