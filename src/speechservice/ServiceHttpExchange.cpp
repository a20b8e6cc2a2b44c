#include "speechservice/ServiceHttpExchange.h"

#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/PortListeners.h"
#include "speechservice/ServicePortOwnership.h"
#include "speechservice/ServiceToken.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace {

void postToMain(std::function<void()> fn)
{
    // During shutdown or between tests there may be no main queue left; the answer has no
    // one to go to then.
    if (platform::MainQueue* queue = platform::ServiceSlot<platform::MainQueue>::tryGet())
        queue->post(std::move(fn));
}

// Connection-level failures (refused, reset, time-out, cancelled, proxy) as opposed to answers
// that came but were HTTP errors or not HTTP at all.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

int underWay = 0; // main thread only

} // namespace

int ServiceHttpExchange::exchangesUnderWay() { return underWay; }

QNetworkAccessManager& ServiceHttpExchange::network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A recording goes to the loopback service only, never through a proxy from the
        // environment.
        manager->setProxy(QNetworkProxy::NoProxy);
    }
    return *manager;
}

namespace {

// Decided off the main thread: it reads the socket table and the secret's file.
ServiceRefusal admit(quint16 port, const QString& serviceFolder, QNetworkRequest& request)
{
    const platform::PortListeners* listeners = platform::ServiceSlot<platform::PortListeners>::tryGet();
    if (!listeners)
        return ServiceRefusal::portTaken; // nothing to tell who listens: send nothing
    switch (ServicePortOwnership::holder(*listeners, port, serviceFolder)) {
    case ServicePortHolder::anotherUser:
    case ServicePortHolder::anotherProgram:
        return ServiceRefusal::portTaken;
    case ServicePortHolder::nobody:
    case ServicePortHolder::ourService:
        break;
    }
    const std::optional<QByteArray> token = ServiceToken::read(serviceFolder);
    if (!token)
        return ServiceRefusal::noToken;
    request.setRawHeader(ServiceToken::headerName, *token);
    return ServiceRefusal::none;
}

} // namespace

void ServiceHttpExchange::send(QNetworkRequest request, std::optional<QByteArray> body, double timeoutSeconds,
                               const QString& serviceFolder, std::function<void(const ServiceHttpReply&)> completion)
{
    const quint16 port = quint16(request.url().port());
    ++underWay;
    auto finish = [completion = std::move(completion)](const ServiceHttpReply& reply) {
        --underWay;
        completion(reply);
    };
    platform::runInBackground([request = std::move(request), body = std::move(body), timeoutSeconds, serviceFolder,
                               completion = std::move(finish), port]() mutable {
        const ServiceRefusal refusal = admit(port, serviceFolder, request);
        postToMain([refusal, request = std::move(request), body = std::move(body), timeoutSeconds,
                    completion = std::move(completion)]() mutable {
            if (refusal != ServiceRefusal::none) {
                ServiceHttpReply refused;
                refused.refusal = refusal;
                completion(refused);
                return;
            }
            start(std::move(request), std::move(body), timeoutSeconds, std::move(completion));
        });
    });
}

void ServiceHttpExchange::start(QNetworkRequest request, std::optional<QByteArray> body, double timeoutSeconds,
                                std::function<void(const ServiceHttpReply&)> completion)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(0); // Qt's is an idle time-out; the deadline below bounds the whole
    QNetworkReply* reply = body ? network().post(request, *body) : network().get(request);

    struct State {
        bool finished = false;
        bool oversized = false;
        std::shared_ptr<platform::WorkItem> deadline;
    };
    auto state = std::make_shared<State>();
    QPointer<QNetworkReply> guarded(reply);
    state->deadline = platform::mainQueue().after(timeoutSeconds, [guarded] {
        if (guarded)
            guarded->abort(); // finishes the reply with OperationCanceledError
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state](qint64 received, qint64) {
        if (received > maxReplyBytes && !state->oversized) {
            state->oversized = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, completion = std::move(completion)] {
        if (state->finished)
            return;
        state->finished = true;
        state->deadline->cancel();
        ServiceHttpReply answer;
        if (state->oversized) {
            answer.transportError = false; // it answered, just not usefully
        } else {
            answer.transportError = isTransportError(reply->error());
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
        }
        reply->deleteLater();
        // After the reply's own signal handling, so the caller may start
        // another exchange from its completion.
        postToMain([completion, answer] { completion(answer); });
    });
}
