#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/Service.h>

#include <QObject>
#include <QString>

namespace zomra {

// Relays status-bar messages and progress from any code to the GUI's status
// widget, which connects to the signals. Nothing is stored.
//
// Thread-safety: every method may be called from any thread; each emits its
// signal on the calling thread (receivers in the GUI thread get it queued).
class ZOMRA_PLATFORM_EXPORT StatusBarService : public QObject, public Service {
    Q_OBJECT

public:
    explicit StatusBarService(QObject* parent = nullptr);
    ~StatusBarService() override;

    // A message that stays until replaced or cleared.
    void setMessage(const QString& text);
    // A message shown while something is busy.
    void busyMessage(const QString& text);
    // A passing message, shown for the given number of seconds.
    void flashMessage(const QString& text, float seconds);
    // A progress bar at value within [minimum, maximum], with a label.
    void setProgress(int value, int minimum, int maximum, const QString& text);
    // Removes message and progress.
    void clear();

signals:
    void signalSetMessage(QString text);
    void signalBusyMessage(QString text);
    void signalFlashMessage(QString text, float seconds);
    void signalSetProgress(int value, int minimum, int maximum, QString text);
    void signalClear();
};

// The process-wide status-bar service; never null (created on first use).
ZOMRA_PLATFORM_EXPORT StatusBarService* serviceStatusBar();

} // namespace zomra
