/*
 * Keeps track of the record in use through one file-level pointer: constructing a record puts it
 * in use, and destroying that one brings its predecessor back.
 */
#include "speechservice/ServiceContactRecord.h"

#include <cstdio>
#include <cstdlib>

namespace {
ServiceContactRecord* inUse = nullptr; // main thread only
} // namespace

ServiceContactRecord::ServiceContactRecord() : previous_(inUse) { inUse = this; }

ServiceContactRecord::~ServiceContactRecord()
{
    if (inUse == this)
        inUse = previous_;
}

ServiceContactRecord& ServiceContactRecord::current()
{
    if (!inUse) {
        std::fprintf(stderr, "vantu dictate: the speech service client was used before its record was made\n");
        std::abort();
    }
    return *inUse;
}
