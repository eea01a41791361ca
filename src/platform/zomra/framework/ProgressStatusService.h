#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/Service.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <type_traits>
#include <utility>

namespace zomra {

// Process-wide progress of the running job and its cancellation flag.
//
// Thread-safety: every member may be called from any thread. The stop flag is
// atomic, so a stop() on one thread is seen by shouldStop() on every other
// thread. Signals are emitted on the calling thread without any lock held;
// receivers in other threads (the GUI) get them through queued connections.
class ZOMRA_PLATFORM_EXPORT ProgressStatusService : public QObject, public Service {
    Q_OBJECT

public:
    explicit ProgressStatusService(QObject* parent = nullptr);
    ~ProgressStatusService() override;

    // Opens a run: clears a pending stop request and resets the progress to 0
    // with an empty text.
    void start();
    // Requests every running job to stop at its next check.
    void stop();
    // True from stop() until the next start().
    bool shouldStop() const;

    // Reports the progress of the current stage; percent is passed on as given.
    void setProgress(int percent, const QString& text);
    // As above; text is UTF-8, a null pointer means an empty text.
    void setProgress(int percent, const char* text);
    // Reports done out of total units: percent = done * 100 / total, rounded
    // down, 0 when total is 0 and 100 when done exceeds total.
    void setProgress(unsigned long done, unsigned long total, const QString& text);

    // Announces the image being worked on, coloured by a display style:
    //   1 done, 2 being matched, 3 being placed, 8 used, 9 being densified,
    //   10 not used, 11 handed to another engine, 12 current camera,
    //   13 not calibrated, 14 calibrated. Any other style is neutral grey.
    void setCurrentImage(const QString& path, int style);

    // Announces the image with an explicit colour: any colour type with
    // red(), green() and blue() in 0..255 (for instance QColor).
    template <class Colour,
              class = decltype(std::declval<const Colour&>().red() + std::declval<const Colour&>().green() +
                               std::declval<const Colour&>().blue())>
    void setCurrentImage(const QString& path, const Colour& colour)
    {
        emit updateCurrentImage(path, colour.red(), colour.green(), colour.blue());
    }

    // Raised by the job runner when a step ran out of memory.
    void notifyMemoryAllocationFailed();

signals:
    void updateProcProgress(int percent, QString text);
    void updateCurrentImage(QString path, int r, int g, int b);
    void memoryAllocationFailed();

private:
    std::atomic<bool> m_stopRequested{false};
};

// The process-wide progress service; never null (created on first use).
ZOMRA_PLATFORM_EXPORT ProgressStatusService* serviceProgress();

} // namespace zomra
