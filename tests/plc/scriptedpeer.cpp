#include "scriptedpeer.h"

#include <QFile>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace plctest {

ScriptedPeer::~ScriptedPeer()
{
    if (thread_.joinable()) {
        const char c = 'q';
        (void)::write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
    if (!link_.isEmpty())
        QFile::remove(link_);
}

bool ScriptedPeer::start(const QString& link, Script script)
{
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        return false;
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    if (::pipe(wake_) != 0)
        return false;
    QFile::remove(link);
    if (::symlink(::ptsname(master_), QFile::encodeName(link).constData()) != 0)
        return false;
    link_ = link;
    script_ = std::move(script);
    thread_ = std::thread([this] { serve(); });
    return true;
}

QByteArray ScriptedPeer::reply(const QByteArray& body)
{
    unsigned char x = 0;
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    char bcc[3];
    std::snprintf(bcc, sizeof bcc, "%02X", x);
    return body + QByteArray(bcc, 2) + '\r';
}

namespace {

// "%EE#RCC" area first(4) last(4) BCC CR with last > first: its words, all 0.
QByteArray several_relay_words(const QByteArray& request)
{
    if (!request.startsWith("%EE#RCC") || request.size() != 7 + 1 + 8 + 3)
        return QByteArray();
    bool ok_first = false, ok_last = false;
    const int first = request.mid(8, 4).toInt(&ok_first);
    const int last = request.mid(12, 4).toInt(&ok_last);
    if (!ok_first || !ok_last || last <= first)
        return QByteArray();
    return ScriptedPeer::reply("%EE$RC" + QByteArray(4 * (last - first + 1), '0'));
}

}  // namespace

void ScriptedPeer::serve()
{
    QByteArray in;
    char buf[512];
    for (;;) {
        pollfd pf[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(pf, 2, 100) <= 0)
            continue;
        if (pf[1].revents)
            return;
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        in.append(buf, int(n));
        for (int cr; (cr = in.indexOf('\r')) >= 0;) {
            const QByteArray request = in.left(cr + 1);
            in.remove(0, cr + 1);
            QByteArray out = several_relay_words(request);
            if (!out.isEmpty()) {
                ++probes_;
            } else {
                ++requests_;
                out = script_(request);
            }
            if (!out.isEmpty())
                (void)::write(master_, out.constData(), size_t(out.size()));
        }
    }
}

}  // namespace plctest
