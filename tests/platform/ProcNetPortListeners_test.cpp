/*
 * Checks how listening TCP sockets are read from the kernel's tables and traced to the processes
 * that hold them. Fixed table texts test the parser, a list of addresses tests which listeners an
 * IPv4 loopback client would reach, and a real server tests the whole path: port to listener,
 * listener to inode, inode to process id. A missing proc folder must give empty lists.
 */
#include "platform/linux/network/ProcNetPortListeners.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using platform::ProcNetPortListeners;
using platform::TcpListener;

namespace {

// Lines as the kernel prints them (columns trimmed after the inode); port 8721 is 0x2211.
const QByteArray tcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:2211 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0\n"
    "   1: 00000000:2211 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 4712 1 0\n"
    "   2: 0100007F:2211 0100007F:D3A2 01 00000000:00000000 00:00000000 00000000  1000        0 4713 1 0\n"
    "   3: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4714 1 0\n"
    "   4: garbage\n";
// The address is four 32-bit words, each printed with its bytes reversed on a little-endian
// machine. In the second row the last word 01000000 stands for the bytes 00 00 00 01, which makes
// ::1. In the third, FFFF0000 gives 00 00 FF FF and 0100007F gives 7F 00 00 01, which makes
// ::ffff:127.0.0.1.
const QByteArray tcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:2211 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5001 1 0\n"
    "   1: 00000000000000000000000001000000:2211 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5002 1 0\n"
    "   2: 0000000000000000FFFF00000100007F:2211 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 5003 1 0\n";

TEST(ProcNetPortListenersTest, ReadsOnlyListeningSocketsOfThePortWithOwnerAndInode)
{
    // 0x2211 is 8192 + 512 + 16 + 1 = 8721. Rows 0 and 1 match with state 0A, listening. Row 2 is
    // state 01, connected, row 3 has port 0x1F90 = 8080, and the broken row 4 must be passed over
    // without spoiling the rest.
    const auto found = ProcNetPortListeners::parseTable(tcpTable, false, 8721);
    ASSERT_EQ(found.size(), 2); // the connected socket and the other port are left out
    EXPECT_EQ(found[0].address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(found[0].ownerUid, 1000u);
    EXPECT_EQ(found[0].socketInode, 4711u);
    EXPECT_EQ(found[1].address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(found[1].ownerUid, 1001u);
}

TEST(ProcNetPortListenersTest, IPv6AddressesComeBackInNetworkOrder)
{
    const auto found = ProcNetPortListeners::parseTable(tcp6Table, true, 8721);
    // All three rows listen on the port, so what is tested here is the byte order of the
    // addresses.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].address, QHostAddress(QHostAddress::AnyIPv6));
    EXPECT_EQ(found[1].address, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(found[2].address, QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    EXPECT_EQ(found[2].ownerUid, 1002u);
}

TEST(ProcNetPortListenersTest, WhichAddressesServeTheIPv4Loopback)
{
    const struct {
        const char* address;
        bool serves;
    } cases[] = {
        {"127.0.0.1", true}, {"0.0.0.0", true},      {"::", true},         {"::ffff:127.0.0.1", true},
        {"::1", false},      {"192.168.1.5", false}, {"127.0.0.2", false}, {"::ffff:10.0.0.1", false},
    };
    for (const auto& c : cases) {
        TcpListener listener;
        listener.address = QHostAddress(QString::fromLatin1(c.address));
        EXPECT_EQ(listener.servesIPv4Loopback(), c.serves) << c.address;
    }
}

TEST(ProcNetPortListenersTest, FindsThisProcessListeningOnARealPort)
{
    QTcpServer server;
    // Port 0 lets the system choose a free one, so the test cannot collide with a running service.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // A connected socket on the same port must not count as a listener.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The kernel completes the connection from the server's backlog, so this works although the
    // server never accepts it.
    ASSERT_TRUE(client.waitForConnected(5000));

    ProcNetPortListeners listeners;
    const auto found = listeners.listenersOnPort(server.serverPort());
    // The server's end of the connection has the same local port, so a count of 1 shows that the
    // state is checked.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].ownerUid, uint(::getuid()));
    EXPECT_EQ(found[0].ownerUid, listeners.currentUserId());
    EXPECT_TRUE(found[0].servesIPv4Loopback());
    // The inode is the link between the table and the process: the one process that holds this
    // socket is the test itself.
    EXPECT_EQ(listeners.processesHoldingSocket(found[0].socketInode), QList<qint64>{qint64(::getpid())});
}

TEST(ProcNetPortListenersTest, AMissingProcFolderListsNothing)
{
    // The argument takes the place of /proc, so neither the tables nor the process folders can be
    // found.
    ProcNetPortListeners listeners(QStringLiteral("/nonexistent-proc"));
    EXPECT_TRUE(listeners.listenersOnPort(8721).isEmpty());
    EXPECT_TRUE(listeners.processesHoldingSocket(4711).isEmpty());
}

} // namespace
