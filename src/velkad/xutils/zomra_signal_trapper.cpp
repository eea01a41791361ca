#include "velkad/xutils/zomra_signal_trapper.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

struct SignalTrapper::Previous {
    struct sigaction action;
};

SignalTrapper::SignalTrapper()
{
    qRegisterMetaType<SignalTrapper::SignalType>("SignalTrapper::SignalType");
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        throw std::runtime_error("Unable to create socketpair");
    }
    m_previous = new Previous;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &m_previous->action) != 0) {
        delete m_previous;
        m_previous = nullptr;
        throw std::runtime_error("Error setting signal handler");
    }
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalTrapper::readSignal);
}

SignalTrapper::~SignalTrapper()
{
    delete m_notifier;
    if (m_previous) {
        ::sigaction(SIGINT, &m_previous->action, nullptr);
        delete m_previous;
    }
}

void SignalTrapper::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_fds[1], &byte, 1) == 1 && byte == SIGINT)
        emit signal(Interrupt);
}
