#include "zomra/framework/ScopedDisablePowerSave.h"

#include "zomra/log/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace zomra {

namespace {

// A blocked call must not hold up processing for long when the login manager
// does not answer.
constexpr int kCallTimeoutMs = 3000;

std::mutex g_mutex;
int g_holders = 0;
// Closing the descriptor releases the inhibitor.
std::unique_ptr<QDBusUnixFileDescriptor> g_inhibitor;
std::atomic<bool> g_unavailableLogged{false};

std::unique_ptr<QDBusUnixFileDescriptor> takeInhibitor(QString& whyNot)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        whyNot = QStringLiteral("no system bus");
        return nullptr;
    }
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        whyNot = QStringLiteral("the system bus cannot pass file descriptors");
        return nullptr;
    }
    QString who = QCoreApplication::applicationName();
    if (who.isEmpty())
        who = QStringLiteral("velkad");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who << QStringLiteral("Processing is running") << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        whyNot = reply.errorMessage().isEmpty() ? QStringLiteral("no answer from the login manager")
                                                : reply.errorMessage();
        return nullptr;
    }
    auto fd = std::make_unique<QDBusUnixFileDescriptor>(qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first()));
    if (!fd->isValid()) {
        whyNot = QStringLiteral("the login manager returned no descriptor");
        return nullptr;
    }
    return fd;
}

void logUnavailableOnce(const QString& whyNot)
{
    if (g_unavailableLogged.exchange(true))
        return;
    log_debug() << "Power saving stays enabled during processing: " << whyNot;
}

} // namespace

ScopedDisablePowerSave::ScopedDisablePowerSave()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_holders++ > 0)
        return;
    QString whyNot;
    try {
        g_inhibitor = takeInhibitor(whyNot);
    } catch (const std::exception& e) {
        // Keeping the machine awake is a courtesy; never fail the caller.
        whyNot = QString::fromLocal8Bit(e.what());
    }
    if (!g_inhibitor)
        logUnavailableOnce(whyNot);
}

ScopedDisablePowerSave::~ScopedDisablePowerSave()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_holders == 0)
        g_inhibitor.reset();
}

int ScopedDisablePowerSave::holderCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_holders;
}

bool ScopedDisablePowerSave::isInhibiting()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_inhibitor != nullptr;
}

} // namespace zomra
