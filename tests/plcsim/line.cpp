/*
 * Builds checksummed frames and exchanges raw bytes with a pseudo-terminal slave, under a time
 * limit. The constructor opens the descriptor and the destructor closes it; it is non-blocking, so
 * waiting happens in poll(). The readers hand read_until() their stop condition, and exchange() is
 * a send followed by read_reply(). Running out of time is no error: the caller gets whatever has
 * arrived.
 */
#include "line.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {
namespace {
using Clock = std::chrono::steady_clock;
int remaining(Clock::time_point end)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Never negative, because poll() would take that as waiting without limit.
    return ms > 0 ? int(ms) : 0;
}
}  // namespace

QByteArray checksum(const QByteArray& body)
{
    unsigned char x = 0;
    // XOR over the unsigned bytes; "%EE$WD" gives "12", and a one-digit result is padded to two.
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    return QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

QByteArray framed(const QByteArray& body) { return body + checksum(body) + '\r'; }

TestLine::TestLine(const QString& path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    // Without raw mode the terminal layer could echo input or turn the CR that ends a frame into a
    // newline.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

TestLine::~TestLine()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TestLine::send(const QByteArray& bytes)
{
    // A partial write counts as failure too.
    return fd_ >= 0 && ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray TestLine::read_until(int ms, const std::function<bool(const QByteArray&)>& done, int* reads)
{
    QByteArray got;
    if (reads)
        *reads = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (int left; !done(got) && (left = remaining(end)) > 0;) {
        pollfd pf{fd_, POLLIN, 0};
        if (::poll(&pf, 1, left) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, int(n));
            if (reads)
                ++*reads;
        } else if (n < 0 && errno != EAGAIN) {
            // A real read error, such as EIO after a hang-up, ends the wait early with what came
            // before it.
            break;
        }
    }
    return got;
}

QByteArray TestLine::read_reply(int ms)
{
    return read_until(ms, [](const QByteArray& got) { return got.contains('\r'); });
}

QByteArray TestLine::read_for(int ms, int* reads)
{
    return read_until(
        ms, [](const QByteArray&) { return false; }, reads);
}

QByteArray TestLine::read_bytes(int n, int ms)
{
    return read_until(ms, [n](const QByteArray& got) { return got.size() >= n; });
}

QByteArray TestLine::exchange(const QByteArray& frame, int ms)
{
    if (!send(frame))
        return QByteArray();
    return read_reply(ms);
}

bool TestLine::hung_up(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (int left; (left = remaining(end)) > 0;) {
        pollfd pf{fd_, POLLIN, 0};
        if (::poll(&pf, 1, left) <= 0)
            continue;
        if (pf.revents & (POLLHUP | POLLERR))
            return true;
        // Data that arrives meanwhile is read and thrown away.
        char buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EIO)
            return true;
    }
    return false;
}

}  // namespace simtest
