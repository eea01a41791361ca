#pragma once
// Helpers of the widget tests: a stand-in for the desktop browser, user
// settings in a temporary folder, and answering the next modal dialog.

#include "libvelkad/services/zomra_lightweight_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace velkad::test {

// Records the addresses handed to the desktop's URL handler for the given
// schemes while it exists.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(QStringList schemes = {"http", "https"})
        : m_schemes(std::move(schemes))
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

signals:
    void openRequested();

public slots:
    void open(const QUrl& url)
    {
        opened.append(url);
        emit openRequested();
    }

private:
    QStringList m_schemes;
};

// Points the user and system settings stores at a temporary folder.
class WidgetSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        serviceSettings(); // the locator sets the application names first
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_dir.path() + "/system");
    }

private:
    QTemporaryDir m_dir;
};

// Calls `answer` with the next visible modal dialog of type Dialog as soon as
// it is open (checked on every pass of the event loop). Deleting the returned
// timer withdraws the answer.
template <typename T>
struct Same {
    using type = T;
};

template <typename Dialog = QDialog>
QTimer* answerNextDialog(std::function<void(typename Same<Dialog>::type*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
    return timer;
}

} // namespace velkad::test
