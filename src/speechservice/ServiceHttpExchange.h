#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Why a request was never sent.
enum class ServiceRefusal {
    none,
    portTaken, // the port is held by another user's or another program's listener
    noToken,   // the service folder holds no usable secret
};

// What came back from one request to the speech service.
struct ServiceHttpReply {
    // No response: refused, reset, timed out, or not sent (see refusal).
    bool transportError = true;
    ServiceRefusal refusal = ServiceRefusal::none;
    // The HTTP status; 0 when the answer was not HTTP or was cut off for its size.
    int status = 0;
    QByteArray body;
};

// One HTTP request to the local speech service, on the main thread's network access manager.
// Before anything is sent, the socket listening on the service's loopback port must be our own
// service program's (run from the service folder): a listener of another user or of another
// program gets nothing, not even the request line, and the exchange ends as a transport error
// with the refusal portTaken. Every request carries the service folder's secret; without one
// nothing is sent either (refusal noToken). The time-out is a deadline for the whole exchange,
// counted on the main queue, so an answer that trickles in ends there as well. No proxy, no
// redirects, no HTTP/2, and an answer larger than maxReplyBytes is cut off.
class ServiceHttpExchange {
public:
    ServiceHttpExchange() = delete;

    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    // Sends a GET (no body) or a POST (with body) and calls completion once, on the main thread,
    // never before send() has returned. Main thread.
    static void send(QNetworkRequest request, std::optional<QByteArray> body, double timeoutSeconds,
                     const QString& serviceFolder, std::function<void(const ServiceHttpReply&)> completion);

    // Exchanges sent and not yet completed. Main thread.
    static int exchangesUnderWay();

private:
    static QNetworkAccessManager& network();
    static void start(QNetworkRequest request, std::optional<QByteArray> body, double timeoutSeconds,
                      std::function<void(const ServiceHttpReply&)> completion);
};
