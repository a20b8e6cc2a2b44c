#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The per-install secret of the speech service: a random text in the service folder, readable
// by this user only, that the service demands on every request. Other users and sandboxed
// programs reach the loopback port as well; they cannot read the file.
class ServiceToken {
public:
    ServiceToken() = delete;

    static constexpr const char* fileName = ".service-token";
    static constexpr const char* headerName = "X-Vantu-Service-Token";

    // 32 bytes from the system's random source, as 64 lower-case hexadecimal digits.
    static QByteArray generate();
    // Lower-case hexadecimal, 32 to 256 digits, as the service accepts it.
    static bool isUsable(const QByteArray& token);
    static QString path(const QString& serviceFolder);
    // The folder's secret, without surrounding white space; none when missing or unusable.
    // Reads the disk: not on the main thread.
    static std::optional<QByteArray> read(const QString& serviceFolder);
};
