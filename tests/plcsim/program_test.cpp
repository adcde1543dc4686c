// The plcsim program: serves on its link, takes operator commands, ends on SIGTERM.
#include "line.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using simtest::framed;
using simtest::TestLine;
using Clock = std::chrono::steady_clock;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;  // the child's stdin
    ~Child() {
        if (in >= 0) ::close(in);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Exit status, or -1 when it did not end within `ms`.
    int wait(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

bool spawn(Child& c, const std::vector<std::string>& args) {
    int p[2];
    if (::pipe(p) != 0) return false;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(p[0], 0);
        ::close(p[0]);
        ::close(p[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[0]);
    c.in = p[1];
    return c.pid > 0;
}

bool await_link(const QString& path, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!QFileInfo(path).isSymLink()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Program, ServesTakesCommandsAndEndsOnSigterm) {
    QTemporaryDir dir;
    const QString link = dir.filePath("plc");
    const QString scene = dir.filePath("scene.txt");
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--link", link.toStdString(), "--machine", "--scene",
                          scene.toStdString(), "--baud", "115200"}));
    ASSERT_TRUE(await_link(link, 5000));
    {
        TestLine line(link);
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(line.exchange(framed("%EE#RDD0010000100")), framed("%EE$RD0000"));
        const QByteArray cmd = "set DT 100 0x1234\nalarm 0x21 0\n";
        ASSERT_EQ(::write(c.in, cmd.constData(), size_t(cmd.size())), cmd.size());
        // The commands take effect soon; poll the line, bounded.
        QByteArray got;
        for (int i = 0; i < 200 && got != framed("%EE$RD3412"); ++i) {
            got = line.exchange(framed("%EE#RDD0010000100"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(got, framed("%EE$RD3412"));
        EXPECT_EQ(line.exchange(framed("%EE#RCCR00040004")), framed("%EE$RC2100"));
    }
    ::kill(c.pid, SIGTERM);
    EXPECT_EQ(c.wait(5000), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(Program, QuitOnStdinEndsIt) {
    QTemporaryDir dir;
    const QString link = dir.filePath("plc");
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--link", link.toStdString()}));
    ASSERT_TRUE(await_link(link, 5000));
    ASSERT_EQ(::write(c.in, "quit\n", 5), 5);
    EXPECT_EQ(c.wait(5000), 0);
}

TEST(Program, ControlFileWorksWithoutStdin) {
    QTemporaryDir dir;
    const QString link = dir.filePath("plc");
    const QString control = dir.filePath("control");
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--link", link.toStdString(), "--machine", "--control",
                          control.toStdString()}));
    ::close(c.in);  // as when started detached
    c.in = -1;
    ASSERT_TRUE(await_link(link, 5000));
    {
        QFile f(control + ".new");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alarm 0 0x0200\nbit WR 50 5 1\n");
        f.close();
        ASSERT_TRUE(f.rename(control));
    }
    TestLine line(link);
    QByteArray got;
    for (int i = 0; i < 300 && got != framed("%EE$RC0002"); ++i) {
        got = line.exchange(framed("%EE#RCCR00050005"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, framed("%EE$RC0002"));
    EXPECT_EQ(line.exchange(framed("%EE#RCSR0505")), framed("%EE$RC1"));
    EXPECT_FALSE(QFile::exists(control));  // taken
    {
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("quit\n");
    }
    EXPECT_EQ(c.wait(5000), 0);
}

TEST(Program, BadOptionIsRefused) {
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--no-such-option"}));
    EXPECT_EQ(c.wait(5000), 2);
}

}  // namespace
