#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A small HTTP server on 127.0.0.1:8721 standing in for the speech service where a test needs
// answers the real one never gives (HTML, error replies, a trickle). Hold a Port8721Lock while
// it lives.
class FakeServicePeer {
public:
    struct Request {
        QString method;
        QString path;
        QString query; // as sent, without '?'
        QByteArray contentType;
        QByteArray token; // the service secret's header, as sent
        int tokenHeaders = 0;
        qint64 contentLength = -1; // as the header says
        QByteArray body;           // the raw body; for a form, empty (see the fields below)
        // The form's part named "file", when the body was multipart.
        QByteArray fileName;
        QByteArray fileContentType;
        QByteArray fileContent;
        int formParts = 0;
    };
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        // When set, the body is sent one byte every `trickleMilliseconds`, for `trickleBytes`
        // bytes, or until the client goes away.
        int trickleBytes = 0;
        int trickleMilliseconds = 50;
    };
    using Handler = std::function<Answer(const Request&)>;

    FakeServicePeer();
    ~FakeServicePeer();

    bool isListening() const { return listening_; }
    void setHandler(const QString& path, Handler handler);
    // Every request so far, in arrival order.
    QList<Request> requests() const;
    QStringList paths() const;
    int count(const QString& path) const;
    // Requests whose answer is still being sent.
    int answersUnderWay() const { return underWay_; }

    static Answer json(const QByteArray& body, int status = 200) { return {status, "application/json", body, 0, 50}; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    bool listening_ = false;
    mutable std::mutex mutex_;
    QList<Request> requests_;
    QMap<QString, Handler> handlers_;
    std::atomic<int> underWay_{0};
    std::atomic<bool> stopping_{false};
};
