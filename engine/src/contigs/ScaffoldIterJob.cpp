/*
 * Gives each job two Alignment objects of its own, freed with it, and preallocated buffers.
 */
#include "contigs/ScaffoldIterJob.h"

#include "consensus/Alignment.h"

ScaffoldIterJob::ScaffoldIterJob() : alignmentA(new Alignment()), alignmentB(new Alignment()) {
    gcContent.reserve(1000);
    diffs.reserve(200);
}

ScaffoldIterJob::~ScaffoldIterJob() {
    delete alignmentA;
    delete alignmentB;
}
