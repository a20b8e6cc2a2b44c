#pragma once

#include <optional>

// What the speech service client has learned of the service: when a health poll last found it
// alive (a transcription soon after goes straight to the service), and whether the service's
// port was last found held by another user's or another program's listener. The composition
// root makes one for the life of the process; the client's type-level operations use the
// record made last that still lives, and a test makes its own the same way. Main thread only.
class ServiceContactRecord {
public:
    ServiceContactRecord();
    ~ServiceContactRecord();
    ServiceContactRecord(const ServiceContactRecord&) = delete;
    ServiceContactRecord& operator=(const ServiceContactRecord&) = delete;

    // The record in use; aborts when none was made, as a platform service used before it is
    // installed does.
    static ServiceContactRecord& current();

    // Main-queue time of the last health poll that succeeded before a transcription or warm-up.
    std::optional<double> confirmedAliveAt;
    bool portTakenByAnother = false;

private:
    ServiceContactRecord* previous_;
};
