#pragma once

#include <QString>

#include <variant>

// Why a transcription by the local speech service failed.
enum class ASRError {
    serviceUnavailable, // the service did not pass its health check within the polling budget
    requestFailed,      // unreadable audio, transport error or time-out, bad status, odd or error reply
    portTaken,          // the service's port is held by another user's or another program's listener
    notSetUp,           // the service folder holds no usable secret, so nothing was sent
};

// The text of a transcription, or why there is none.
using ASRResult = std::variant<QString, ASRError>;
