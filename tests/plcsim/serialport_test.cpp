// The line as the program's serial port sees it: QSerialPort on the link.
#include "plcsim.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray framed(const QByteArray& body)
{
    unsigned char x = 0;
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    return body + QByteArray::number(x, 16).toUpper().rightJustified(2, '0') + '\r';
}

// Opened as the transport opens it.
std::unique_ptr<QSerialPort> open_port(const QString& name)
{
    auto p = std::make_unique<QSerialPort>();
    p->setPortName(name);
    p->setBaudRate(115200);
    p->setParity(QSerialPort::OddParity);
    p->setStopBits(QSerialPort::OneStop);
    p->setDataBits(QSerialPort::Data8);
    if (!p->open(QIODevice::ReadWrite))
        return nullptr;
    return p;
}

// Writes the frame and collects up to the CR, bounded.
QByteArray exchange(QSerialPort& p, const QByteArray& frame, int ms = 2000)
{
    p.clear();
    p.write(frame);
    p.flush();
    // No waitForBytesWritten: after flush() it would wait out its whole timeout.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.contains('\r') && t.elapsed() < ms) {
        if (p.waitForReadyRead(10) || p.bytesAvailable())
            got += p.readAll();
        if (p.error() != QSerialPort::NoError)
            break;
    }
    return got;
}

class SerialPortLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.start(dir.filePath("plc")));
        sim.set_word(plcsim::Area::DT, 100, 15);
    }
    QTemporaryDir dir;
    plcsim::Simulator sim;
};

TEST_F(SerialPortLine, OpenCloseAndOpenAgain)
{
    for (int i = 0; i < 3; ++i) {
        auto p = open_port(sim.port());
        ASSERT_TRUE(p) << "round " << i;
        EXPECT_EQ(exchange(*p, framed("%EE#RDD0010000100")), framed("%EE$RD0F00"));
        p->close();
    }
    EXPECT_EQ(sim.transcript().size(), 3);
}

TEST_F(SerialPortLine, HangUpIsAReadErrorThenTheLinkWorksAgain)
{
    plcsim::FaultRule r;
    r.kind = plcsim::FaultKind::HangUp;
    sim.add_fault(r);
    auto p = open_port(sim.port());
    ASSERT_TRUE(p);
    EXPECT_TRUE(exchange(*p, framed("%EE#RDD0010000100")).isEmpty());
    // The read on the dead line fails (EIO), which Qt 5.15 reports as a read error.
    EXPECT_EQ(p->error(), QSerialPort::ReadError);
    p->close();
    p = open_port(sim.port());
    ASSERT_TRUE(p);
    EXPECT_EQ(exchange(*p, framed("%EE#RDD0010000100")), framed("%EE$RD0F00"));
}

// A PLC on a real line cannot see the port close: the reply it owes goes out
// when it is due, and the reopened port finds it, whether the port came back
// before that or only after the simulator had put its line back.
struct OwedCase {
    const char* name;
    bool wait_for_line_reset;  // reopen only once the last client's going was seen
};

class OwedReply : public SerialPortLine, public ::testing::WithParamInterface<OwedCase> {};

TEST_P(OwedReply, ReachesTheReopenedPort)
{
    plcsim::FaultRule late;
    late.kind = plcsim::FaultKind::Delay;
    late.delay_ms = 400;
    sim.add_fault(late);
    auto p = open_port(sim.port());
    ASSERT_TRUE(p);
    p->write(framed("%EE#RDD0010000100"));
    ASSERT_TRUE(p->flush() || p->bytesToWrite() == 0);
    p->close();
    p.reset();
    QElapsedTimer t;
    t.start();
    if (GetParam().wait_for_line_reset) {
        while (sim.line_resets() < 1 && t.elapsed() < 5000)
            ::usleep(1000);
        ASSERT_GE(sim.line_resets(), 1);
    }
    p = open_port(sim.port());
    ASSERT_TRUE(p);
    // Read as it comes, without clearing the port's buffers first.
    QByteArray got;
    while (!got.contains('\r') && t.elapsed() < 5000)
        if (p->waitForReadyRead(10) || p->bytesAvailable())
            got += p->readAll();
    EXPECT_EQ(got, framed("%EE$RD0F00"));
    EXPECT_EQ(exchange(*p, framed("%EE#RDD0010000100")), framed("%EE$RD0F00"));
}

INSTANTIATE_TEST_SUITE_P(Sim, OwedReply,
                         ::testing::Values(OwedCase{"reopened_at_once", false},
                                           OwedCase{"reopened_after_line_reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that claims the line as the program's port does (exclusive, odd
// parity) and is then killed: it restores nothing. The child only makes
// system calls, so forking from this threaded process is safe.
pid_t claim_line_in_child(const QString& port, int ready_fd)
{
    const QByteArray path = QFile::encodeName(port);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::ioctl(fd, TIOCEXCL);
        termios t{};
        ::tcgetattr(fd, &t);
        t.c_cflag |= PARENB | PARODD;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    const char c = fd >= 0 ? 1 : 0;
    if (::write(ready_fd, &c, 1) != 1)
        ::_exit(2);
    for (;;)
        ::pause();
}

TEST_F(SerialPortLine, AKilledClientLeavesTheLineOpenable)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = claim_line_in_child(sim.port(), ready[1]);
    ASSERT_GT(child, 0);
    char c = 0;
    pollfd pf{ready[0], POLLIN, 0};
    const bool claimed = ::poll(&pf, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1 && c == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(claimed);
    // The simulator sees the last client go and puts the line back.
    QElapsedTimer t;
    t.start();
    while (sim.line_resets() < 1 && t.elapsed() < 5000)
        ::usleep(1000);
    EXPECT_GE(sim.line_resets(), 1);
    termios now{};
    const int probe = ::open(QFile::encodeName(sim.port()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    ::tcgetattr(probe, &now);
    int exclusive = 1;
    ::ioctl(probe, TIOCGEXCL, &exclusive);
    ::close(probe);
    EXPECT_EQ(now.c_cflag & (PARENB | PARODD), 0u);
    EXPECT_EQ(exclusive, 0);
    // Twice: each later open must work as well.
    for (int i = 0; i < 2; ++i) {
        auto p = open_port(sim.port());
        ASSERT_TRUE(p) << "open " << i;
        EXPECT_EQ(exchange(*p, framed("%EE#RDD0010000100")), framed("%EE$RD0F00"));
        p->close();
    }
}

}  // namespace
