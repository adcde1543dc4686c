// The plcsim program: serves on its link, takes operator commands, ends on SIGTERM.
#include "line.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using simtest::framed;
using simtest::TestLine;
using Clock = std::chrono::steady_clock;

namespace {

// Owns a spawned process and the write end of its stdin pipe, so a test that leaves early on a
// failed assertion still leaves no process or descriptor behind.
struct Child {
    pid_t pid = -1;
    int in = -1;  // the child's stdin
    ~Child()
    {
        if (in >= 0)
            ::close(in);
        // The check matters because kill() with pid -1 would signal every process the user may
        // signal. The pid is -1 before spawn() and again once wait() has reaped the child.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Exit status, or -1 when it did not end within `ms`.
    int wait(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                // The child is reaped here, so its number may be reused; forgetting it keeps the
                // destructor from killing a stranger.
                pid = -1;
                // Death by signal is reported as in a shell: an unhandled SIGTERM gives 128 + 15 =
                // 143, which a test expecting 0 can tell from an orderly end.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// True means only that the fork worked. A failed exec shows up later, as exit status 127 from
// Child::wait().
bool spawn(Child& c, const std::vector<std::string>& args)
{
    int p[2];
    if (::pipe(p) != 0)
        return false;
    c.pid = ::fork();
    // The child drops its own copy of the write end as well; otherwise its stdin would not reach
    // end of file when the parent closes c.in.
    if (c.pid == 0) {
        ::dup2(p[0], 0);
        ::close(p[0]);
        ::close(p[1]);
        // The pointers borrow from the strings in `args`, which must stay unchanged until execv;
        // args[0] is the path of the program itself.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[0]);
    c.in = p[1];
    return c.pid > 0;
}

bool await_link(const QString& path, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // A new QFileInfo each round, because one object caches what it found the first time.
    while (!QFileInfo(path).isSymLink()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Program, ServesTakesCommandsAndEndsOnSigterm)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("plc");
    const QString scene = dir.filePath("scene.txt");
    Child c;
    ASSERT_TRUE(spawn(
        c,
        {PLCSIM_BIN, "--link", link.toStdString(), "--machine", "--scene", scene.toStdString(), "--baud", "115200"}));
    ASSERT_TRUE(await_link(link, 5000));
    {
        TestLine line(link);
        ASSERT_TRUE(line.ok());
        // Register words travel low byte first in the reply, so the 0x1234 set below is read back
        // as 3412.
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

TEST(Program, QuitOnStdinEndsIt)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("plc");
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--link", link.toStdString()}));
    ASSERT_TRUE(await_link(link, 5000));
    // c.in stays open while waiting, so the exit comes from the command and not from end of file
    // on stdin.
    ASSERT_EQ(::write(c.in, "quit\n", 5), 5);
    EXPECT_EQ(c.wait(5000), 0);
}

// Polls the line until `request` gets `reply`, bounded; the last answer.
QByteArray await_reply(TestLine& line, const QByteArray& request, const QByteArray& reply)
{
    QByteArray got;
    for (int i = 0; i < 300 && got != reply; ++i) {
        got = line.exchange(request);
        if (got != reply)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
}

bool is_fifo(const QString& path)
{
    struct stat st {};
    // lstat looks at the path itself, so a symlink to a FIFO does not count; a missing path is
    // simply false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool await_fifo(const QString& path, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!is_fifo(path)) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Writes as `echo ... > FILE` does: open, one write, close.
bool echo_into(const QString& path, const QByteArray& text)
{
    // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of hanging the test.
    // Without O_CREAT, a missing path fails too and no plain file is made.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

class ControlFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath("plc");
        control = dir.filePath("control");
    }
    // Separate from SetUp() so that a test can put something at the control path before the
    // program runs.
    void start()
    {
        ASSERT_TRUE(
            spawn(c, {PLCSIM_BIN, "--link", link.toStdString(), "--machine", "--control", control.toStdString()}));
        ::close(c.in);  // as when started detached
        // Keeps the destructor from closing this number again after another open has taken it.
        c.in = -1;
        ASSERT_TRUE(await_link(link, 5000));
        ASSERT_TRUE(await_fifo(control, 5000));
    }
    // Members are destroyed in reverse order, so the child is killed and reaped before its
    // directory is removed.
    QTemporaryDir dir;
    QString link, control;
    Child c;
};

TEST_F(ControlFile, WorksWithoutStdinAndQuits)
{
    start();
    ASSERT_TRUE(echo_into(control, "alarm 0 0x0200\nbit WR 50 5 1\n"));
    TestLine line(link);
    // The second alarm number shows in word 5: 0x0200, low byte first, reads 0002. R0505 in the
    // next request is bit 5 of word 50.
    EXPECT_EQ(await_reply(line, framed("%EE#RCCR00050005"), framed("%EE$RC0002")), framed("%EE$RC0002"));
    EXPECT_EQ(line.exchange(framed("%EE#RCSR0505")), framed("%EE$RC1"));
    ASSERT_TRUE(echo_into(control, "quit\n"));
    EXPECT_EQ(c.wait(5000), 0);
    EXPECT_FALSE(QFile::exists(control));  // no reader left behind it
}

// Commands written one right after the other, each by its own writer, are all
// carried out, in the order written: the README's two echoes in a row, then a
// burst of twenty.
TEST_F(ControlFile, EveryCommandIsCarriedOutInOrder)
{
    start();
    const QString sh = QString("echo 'set DT 100 0x1111' > '%1'; echo 'set DT 101 0x2222' > '%1'").arg(control);
    ASSERT_EQ(std::system(sh.toLocal8Bit().constData()), 0);
    // Round i puts i + 1 into DT 200 + i and overwrites DT 300 with i. DT 300 thus ends at 19, hex
    // 13, read as 1300, and doubles as the mark that the last round was carried out.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(echo_into(control,
                              QByteArray("set DT ") + QByteArray::number(200 + i) + " " + QByteArray::number(i + 1)
                                  + "\nset DT 300 " + QByteArray::number(i) + "\n"))
            << i;
    }
    TestLine line(link);
    // The last command's effect shows, then every earlier one's is there too.
    EXPECT_EQ(await_reply(line, framed("%EE#RDD0030000300"), framed("%EE$RD1300")), framed("%EE$RD1300"));
    EXPECT_EQ(line.exchange(framed("%EE#RDD0010000101")), framed("%EE$RD11112222"));
    QByteArray words;
    // Values stay at or below 20, so the high byte is 00 throughout: i = 9 gives 0A00 and i = 19
    // gives 1400.
    for (int i = 0; i < 20; ++i)
        words += QByteArray::number(i + 1, 16).toUpper().rightJustified(2, '0') + "00";
    EXPECT_EQ(line.exchange(framed("%EE#RDD0020000219")), framed("%EE$RD" + words));
}

// A file written before the simulator started is run first, then replaced by the FIFO.
TEST_F(ControlFile, APlainFileFoundAtStartIsRunFirst)
{
    {
        QFile f(control);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("set DT 100 7\n");
    }
    start();
    TestLine line(link);
    // No polling is needed: start() returns only once the FIFO is there, and the plain file was
    // run before being replaced.
    EXPECT_EQ(line.exchange(framed("%EE#RDD0010000100")), framed("%EE$RD0700"));
    ASSERT_TRUE(echo_into(control, "set DT 100 8\n"));
    EXPECT_EQ(await_reply(line, framed("%EE#RDD0010000100"), framed("%EE$RD0800")), framed("%EE$RD0800"));
}

TEST(Program, BadOptionIsRefused)
{
    Child c;
    ASSERT_TRUE(spawn(c, {PLCSIM_BIN, "--no-such-option"}));
    // Status 2 differs from the 127 of a failed exec, so a missing binary cannot pass for a
    // refused option.
    EXPECT_EQ(c.wait(5000), 2);
}

}  // namespace
