/*
 * Runs an HTTP server on its own thread that records each GET or POST it receives and answers it
 * from a handler looked up by path. The constructor binds the port and starts the thread, and one
 * shared lambda turns the library's request into a Request, appends it to the log and calls the
 * handler. The log and the handler table are shared between the server's threads and the test, so
 * mutex_ guards both, while underWay_ and stopping_ are atomics. A trickled answer outlives the
 * lambda: a content provider sends it piece by piece until it is complete, the client leaves or
 * the destructor sets stopping_.
 */
#include "support/FakeServicePeer.h"

#include <sys/socket.h>

#include <QMap>
#include <QStringList>

#include <httplib.h>

#include <chrono>
#include <sys/socket.h>

FakeServicePeer::FakeServicePeer() : server_(std::make_unique<httplib::Server>())
{
    auto serve = [this](const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        const auto target = QString::fromStdString(in.target);
        // The query is cut from the raw target: for "/a?x=1" mark is 2 and the query is "x=1".
        // Without a '?' mark is -1 and the query stays empty.
        const qsizetype mark = target.indexOf(QLatin1Char('?'));
        request.query = mark < 0 ? QString() : target.mid(mark + 1);
        request.contentType = QByteArray::fromStdString(in.get_header_value("Content-Type"));
        request.token = QByteArray::fromStdString(in.get_header_value("X-Vantu-Service-Token"));
        request.tokenHeaders = int(in.get_header_value_count("X-Vantu-Service-Token"));
        request.body = QByteArray::fromStdString(in.body);
        // Without this header contentLength keeps its -1, so a test can tell a missing length from
        // a length of 0.
        if (in.has_header("Content-Length"))
            request.contentLength = QByteArray::fromStdString(in.get_header_value("Content-Length")).toLongLong();
        request.formParts = int(in.files.size());
        if (in.has_file("file")) {
            const httplib::MultipartFormData part = in.get_file_value("file");
            request.fileName = QByteArray::fromStdString(part.filename);
            request.fileContentType = QByteArray::fromStdString(part.content_type);
            request.fileContent = QByteArray::fromStdString(part.content);
        }
        // The handler is copied under the lock but called after it is released, so a slow handler
        // holds up no other request and a handler may itself call requests() or setHandler(). Its
        // own request is already in the log by then.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
            handler = handlers_.value(request.path);
        }
        // A path without a handler yields an empty function, hence the 404.
        Answer answer = handler ? handler(request) : Answer{404, "text/plain", "not here", 0, 50};
        out.status = answer.status;
        if (answer.trickleBytes <= 0) {
            out.set_content(answer.body.toStdString(), answer.contentType.toStdString());
            return;
        }
        // Counted before the provider is handed over; the release callback below takes the count
        // back, whether or not the body was completed.
        ++underWay_;
        const int bytes = answer.trickleBytes;
        const int pause = answer.trickleMilliseconds;
        out.set_chunked_content_provider(
            answer.contentType.toStdString(),
            [this, bytes, pause, sent = 0](size_t, httplib::DataSink& sink) mutable {
                // Checked before each pause, so a stopping server or a departed client ends the
                // answer within about one pause instead of after all the bytes.
                if (stopping_ || !sink.is_writable())
                    return false;
                // With bytes = 3 and pause = 50, three calls each wait 50 ms and send a space; the
                // fourth finds sent == 3 and closes the chunked body without waiting.
                if (sent >= bytes) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(pause)); // the peer's pace, not the client's
                ++sent;
                return sink.write(" ", 1);
            },
            [this](bool) { --underWay_; });
    };
    // One request a connection: a kept-alive connection would hold up stop() for seconds.
    server_->set_keep_alive_max_count(1);
    // SO_REUSEADDR as the service's own server has it, in place of cpp-httplib's SO_REUSEPORT:
    // the closed connections of one (TIME_WAIT for a minute) then never keep the other from
    // binding the port, and no second listener can share it.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    // cpp-httplib's default is SO_REUSEPORT alone, which leaves its closed connections'
    // TIME_WAIT entries blocking the real service's bind (SO_REUSEADDR) for a minute.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Binding here rather than on the thread settles listening_ before the constructor returns, so
    // isListening() needs no waiting or locking.
    listening_ = server_->bind_to_port("127.0.0.1", 8721);
    if (listening_)
        thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeServicePeer::~FakeServicePeer()
{
    // Set before stop(), so that trickling providers give up and the join below need not wait for
    // the rest of their bytes.
    stopping_ = true;
    // The thread exists only when the bind succeeded; joining one that was never started would
    // throw.
    if (listening_) {
        server_->stop();
        thread_.join();
    }
}

void FakeServicePeer::setHandler(const QString& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    handlers_.insert(path, std::move(handler));
}

QList<FakeServicePeer::Request> FakeServicePeer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// Works on the copy that requests() returns, so the lock is not held while the list is built.
// count() goes through here too and counts exact matches, without the query.
QStringList FakeServicePeer::paths() const
{
    QStringList paths;
    for (const auto& r : requests())
        paths.append(r.path);
    return paths;
}

int FakeServicePeer::count(const QString& path) const { return int(paths().count(path)); }
