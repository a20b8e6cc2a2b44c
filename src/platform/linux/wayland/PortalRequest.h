#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

namespace platform {

// Waits for the Response signal of one portal request object (org.freedesktop.portal.Request)
// and hands its code and results on once; deletes itself then. Main thread.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(uint code, const QVariantMap& results)>;
    explicit PortalRequest(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

    // The code of a call that failed before any request existed.
    static constexpr uint failed = 3;

public slots:
    void response(uint code, const QVariantMap& results)
    {
        if (auto handler = std::move(handler_)) {
            handler_ = nullptr;
            handler(code, results);
        }
        deleteLater();
    }

private:
    Handler handler_;
};

} // namespace platform
