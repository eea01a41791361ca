#pragma once
// Turns SIGINT into a Qt signal on the thread that built the trapper.
//
// The handler only writes the signal number to one end of a local socket
// pair; a read notifier on the other end emits signal() from the event loop.
// The socket pair is made once per process. The destructor puts back the
// SIGINT handler that was in place before. One trapper at a time.

#include <QObject>

class QSocketNotifier;

class SignalTrapper : public QObject
{
    Q_OBJECT

public:
    enum SignalType { Interrupt = 0 };
    Q_ENUM(SignalType)

    // Throws std::runtime_error "Unable to create socketpair" or "Error setting
    // signal handler".
    SignalTrapper();
    ~SignalTrapper() override;

signals:
    void signal(SignalTrapper::SignalType type);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    struct Previous;
    Previous* m_previous = nullptr;
};
