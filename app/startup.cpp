#include "startup.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "platform.h"

void terminate_handler()
{
    platform::critical_box(QStringLiteral("Terminated"), QStringLiteral("Terminated unexpectedly."));
}

namespace {
int signal_fds[2] = {-1, -1};
std::atomic<bool> terminating{false};

void on_signal(int)
{
    const int saved = errno;
    const char c = 1;
    // Non-blocking: when the pipe is full a wake-up is already pending.
    ssize_t n = ::write(signal_fds[0], &c, 1);
    (void)n;
    errno = saved;
}
}  // namespace

void quit_on_termination_signals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[64];
        while (::read(signal_fds[1], buf, sizeof buf) > 0) {
        }
        qInfo("termination signal");
        terminating = true;
        platform::dismiss_boxes();
        // Ends the loop that runs now, a box's or the main one; before the main
        // loop has started, main sees termination_requested() instead.
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

bool termination_requested() { return terminating; }
