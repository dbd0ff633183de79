/*
 * Reads test settings from environment variables: an upper limit in microseconds for random
 * pauses, where missing, non-numeric or negative text means none, and on/off switches.
 */
#include "util/TestDelay.h"

#include <unistd.h>

#include <cstdlib>

TestDelay::TestDelay(const char* envName) {
    const char* v = getenv(envName);
    const long us = v != nullptr ? atol(v) : 0;
    maxMicros = us > 0 ? uint32_t(us) : 0;
    if (maxMicros > 0) rng.seed(std::random_device{}());
}

bool testSwitchOn(const char* envName) {
    const char* v = getenv(envName);
    return v != nullptr && *v != '\0' && *v != '0';
}

void TestDelay::pause() {
    if (maxMicros > 0) usleep(useconds_t(rng() % maxMicros));
}
