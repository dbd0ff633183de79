/*
 * Orders genes by depth and swaps the operands for descending order, so equal depths compare false
 * both ways.
 */
#include "annotation/SortByGeneDepth.h"

#include "annotation/Gene.h"

bool SortByGeneDepth::compare(const Gene& a, const Gene& b) const {
    return descending ? b.depth < a.depth : a.depth < b.depth;
}
