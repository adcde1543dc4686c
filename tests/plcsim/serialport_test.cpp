// The line as the program's serial port sees it: QSerialPort on the link.
#include "plcsim.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

QByteArray framed(const QByteArray& body) {
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    return body + QByteArray::number(x, 16).toUpper().rightJustified(2, '0') + '\r';
}

// Opened as the transport opens it.
std::unique_ptr<QSerialPort> open_port(const QString& name) {
    auto p = std::make_unique<QSerialPort>();
    p->setPortName(name);
    p->setBaudRate(115200);
    p->setParity(QSerialPort::OddParity);
    p->setStopBits(QSerialPort::OneStop);
    p->setDataBits(QSerialPort::Data8);
    if (!p->open(QIODevice::ReadWrite)) return nullptr;
    return p;
}

// Writes the frame and collects up to the CR, bounded.
QByteArray exchange(QSerialPort& p, const QByteArray& frame, int ms = 2000) {
    p.clear();
    p.write(frame);
    p.flush();
    // No waitForBytesWritten: after flush() it would wait out its whole timeout.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.contains('\r') && t.elapsed() < ms) {
        if (p.waitForReadyRead(10) || p.bytesAvailable()) got += p.readAll();
        if (p.error() != QSerialPort::NoError) break;
    }
    return got;
}

class SerialPortLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.start(dir.filePath("plc")));
        sim.set_word(plcsim::Area::DT, 100, 15);
    }
    QTemporaryDir dir;
    plcsim::Simulator sim;
};

TEST_F(SerialPortLine, OpenCloseAndOpenAgain) {
    for (int i = 0; i < 3; ++i) {
        auto p = open_port(sim.port());
        ASSERT_TRUE(p) << "round " << i;
        EXPECT_EQ(exchange(*p, framed("%EE#RDD0010000100")), framed("%EE$RD0F00"));
        p->close();
    }
    EXPECT_EQ(sim.transcript().size(), 3);
}

TEST_F(SerialPortLine, HangUpIsAReadErrorThenTheLinkWorksAgain) {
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

}  // namespace
