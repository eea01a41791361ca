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
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace velkad::test {

// Records the addresses handed to the desktop's URL handler for http and
// https while it exists.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
    {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    ~UrlRecorder() override
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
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

// Calls `answer` with the next modal dialog as soon as it is open (checked
// on every pass of the event loop). Deleting the returned timer withdraws the
// answer.
inline QTimer* answerNextDialog(std::function<void(QDialog*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
    return timer;
}

} // namespace velkad::test
