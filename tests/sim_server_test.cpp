#include "simanimation.h"
#include "simcontroller.h"
#include "simserver.h"
#include "sim_wire.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using SimWire::ack;
using SimWire::framed;
using SimWire::hex;
using SimWire::nak;

namespace {

// Generous, so that a loaded machine does not fail the test; a healthy run
// never comes near it.
constexpr int kPatienceMs = 5000;

// A controller served on a fresh pseudo-terminal, and a client on its slave
// side using plain POSIX I/O, as a host on the line would.
class SimServerTest : public ::testing::Test
{
protected:
    void serve(const SimOptions &options = SimOptions())
    {
        server.reset(new SimServer(&controller, options));
        QString path;
        QString error;
        ASSERT_TRUE(server->openPty(&path, &error)) << qPrintable(error);
        ASSERT_TRUE(server->start(&error)) << qPrintable(error);
        client = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(client, 0);
    }

    void TearDown() override
    {
        if (client >= 0)
            close(client);
    }

    // Sends a request and reads until `replyLength` bytes came or the
    // patience ran out.
    QByteArray exchange(const QByteArray &request, int replyLength)
    {
        EXPECT_EQ(write(client, request.constData(), size_t(request.size())), request.size());
        QByteArray reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (reply.size() < replyLength && std::chrono::steady_clock::now() < deadline) {
            pollfd fd = {client, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            char buffer[256];
            const ssize_t count = read(client, buffer, sizeof buffer);
            if (count > 0)
                reply.append(buffer, int(count));
        }
        return reply;
    }

    SimController controller;
    std::unique_ptr<SimServer> server;
    int client = -1;
};

TEST_F(SimServerTest, AnswersReadsAndWritesOnThePty)
{
    serve();
    controller.setBytes(0x40C8, hex("02 01"));
    EXPECT_EQ(exchange(hex("02 45 30 30 34 30 43 38 30 32 03 45 39"), 8).toHex(' '),
              hex("02 30 32 30 31 03 43 36").toHex(' '));
    EXPECT_EQ(exchange(hex("02 45 37 36 34 30 30 03 34 39"), 1), ack());
    EXPECT_TRUE(controller.bitAt(100));
    EXPECT_EQ(controller.requestsServed(), 2u);
}

TEST_F(SimServerTest, PacedRepliesStillArriveWhole)
{
    SimOptions options;
    options.pacing = true;
    options.baud = 9600;
    serve(options);
    controller.setWord(0x4000, 0x1234);
    EXPECT_EQ(exchange(framed("E00400002"), 8), framed("3412"));
}

TEST_F(SimServerTest, InjectsFaultsIntoReplies)
{
    SimOptions options;
    options.nakRate = 1.0;
    serve(options);
    EXPECT_EQ(exchange(framed("E00400002"), 1), nak());
    EXPECT_EQ(exchange(framed("E76400"), 1), nak());
    EXPECT_EQ(server->faultsInjected(), 2u);
    EXPECT_TRUE(controller.bitAt(100));  // the write was done; only its reply was spoilt
}

TEST_F(SimServerTest, ServesAgainAfterStop)
{
    serve();
    server->stop();
    EXPECT_FALSE(server->isRunning());
    QString error;
    ASSERT_TRUE(server->start(&error)) << qPrintable(error);
    EXPECT_EQ(exchange(framed("E76400"), 1), ack());
}

TEST_F(SimServerTest, AnimationMovesCounterAndRunningLight)
{
    SimOptions options;
    options.animate = true;
    serve(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (controller.wordAt(SimAnimation::kCounterByteAddress) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server->stop();
    const quint16 steps = controller.wordAt(SimAnimation::kCounterByteAddress);
    ASSERT_GE(steps, 3);
    EXPECT_EQ(controller.byteAt(SimAnimation::kLightByteAddress), 1u << ((steps - 1) % 8));
}

// The examples write M5=1, D10:3 and D200 against the animated simulator
// and read them back: the animation must leave them alone.
TEST(SimAnimation, LeavesTheRegistersTheExamplesWriteAlone)
{
    constexpr int kMBits = 0x0000;
    constexpr int kDWords = 0x4000;
    SimController controller;
    controller.setBit(kMBits + 5, true);
    controller.setWord(kDWords + 2 * 10, 1);
    controller.setWord(kDWords + 2 * 200, 4660);
    for (quint64 step = 0; step < 9; ++step) {
        SimAnimation::advance(&controller, step);
        EXPECT_EQ(controller.byteAt(kMBits), 1u << 5) << "M0 to M7 after step " << step;
        // M8 to M15: one light, moving on by one each step.
        EXPECT_EQ(controller.byteAt(kMBits + 1), 1u << (step % 8)) << "step " << step;
    }
    EXPECT_EQ(controller.wordAt(kDWords), 9);
    EXPECT_EQ(controller.wordAt(kDWords + 2 * 10), 1);
    EXPECT_EQ(controller.wordAt(kDWords + 2 * 200), 4660);
}

TEST(SimServer, RefusesLinesItCannotServe)
{
    SimController controller;
    SimServer server(&controller, SimOptions());
    QString error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(server.openDevice(QStringLiteral("/dev/null"), &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(server.openDevice(QStringLiteral("/nonexistent/tty"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
