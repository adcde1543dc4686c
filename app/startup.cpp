#include "startup.h"

#include <QCoreApplication>
#include <QSocketNotifier>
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

void on_signal(int)
{
    const char c = 1;
    ssize_t n = ::write(signal_fds[0], &c, 1);
    (void)n;
}
}  // namespace

void quit_on_termination_signals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        notifier->setEnabled(false);
        char c;
        ssize_t n = ::read(signal_fds[1], &c, 1);
        (void)n;
        qInfo("termination signal");
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}
