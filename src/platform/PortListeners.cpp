/*
 * Decides from the bound address alone, by family, whether IPv4 loopback connections can arrive.
 */
#include "platform/PortListeners.h"

namespace platform {

bool TcpListener::servesIPv4Loopback() const
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::AnyIPv4);
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // ::ffff:a.b.c.d
    return mapped && (v4 == QHostAddress(QHostAddress::LocalHost).toIPv4Address() || v4 == 0);
}

} // namespace platform
