#pragma once

#include "annotation/GeneSorterImpl.h"

/// Comparison object handed to GeneTable's print operations; wraps an order it does not own.
class GeneSorter {
public:
    const GeneSorterImpl* impl;

    explicit GeneSorter(const GeneSorterImpl* impl_) : impl(impl_) {}
    bool operator()(const Gene& a, const Gene& b) const { return impl->compare(a, b); }
};
