#pragma once

#include "doubles/InMemoryUserDefaults.h"
#include "platform/linux/network/ProcNetPortListeners.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/sound/SndfileUploadWavWriter.h"
#include "speechservice/ServiceContactRecord.h"
#include "support/Port8721Lock.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace servicetest {

// Lets Qt's event loop (and with it the real main queue) run until `done` holds or `limit` of
// real time passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether nothing listens on the service's port.
bool portIsFree();

} // namespace servicetest

// The live neighbours of a test against the real service program on port 8721: the machine's
// lock of the port (taken first), a record of what the client learns, Qt's main queue, the port listeners of /proc and the
// real WAV writer, installed while it lives, with in-memory defaults, a private data folder and the stand-in uv. A test of
// this kind must be listed in port_tests (tests/CMakeLists.txt).
class ServiceProgramTest : public ::testing::Test {
protected:
    ServiceProgramTest();
    ~ServiceProgramTest() override;

    // Waits for the requests under way and the background work; a subclass calls it first when
    // it goes, before it ends the service.
    void letTheWorkUnderWayFinish();

    Port8721Lock portLock;
    ServiceContactRecord record; // what the client learns, this test's own
    platform::QtMainQueue queue;
    platform::ProcNetPortListeners listeners;
    platform::SndfileUploadWavWriterFactory wavWriters;
    InMemoryUserDefaults defaults;
    TemporaryDataFolder data;
    StandInUV uv;
};
