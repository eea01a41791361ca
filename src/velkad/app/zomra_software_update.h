#pragma once
// Downloading a newer version of the program, safely.
//
// The update is offered from a version number, the address of its installer
// (or of a page that redirects to it) and the installer's SHA-256 checksum,
// as the configured update service hands them over. Nothing here starts the
// installer: upgrade() only downloads it into a private temporary folder and
// checks it; the caller shows the path and opens it only when the user
// confirms. Every request is HTTPS with certificate checks; redirects never
// go from https to http and stop after 5.
//
// Runs on the thread of a QCoreApplication; each request waits in a local
// event loop for at most the time-out.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace zomra {

struct UpdateOffer {
    QString version;
    QString downloadAddress; // encoded URL
    QByteArray sha256;       // hex digest of the installer
};

struct UpdateSettings {
    int timeoutMs = 30000;
    // Extra certificate authorities trusted for the update host (none by
    // default: the system's store only).
    QList<QSslCertificate> extraCaCertificates;
};

// The address ends in a file whose suffix, in lower case, is msi, dmg or deb.
bool isInstallerAddress(const QUrl& url);
// Three groups of digits (each possibly empty) separated by dots.
bool isExpectedVersion(const QString& version);

// The update service's address: the user setting "updateCheckUrl" when set,
// else the build's default.
QUrl updateCheckUrl();

// Dotted numeric comparison ("3.10.0" is newer than "3.9.2").
bool isNewerVersion(const QString& candidate, const QString& current);

class SoftwareUpdate {
public:
    // Asks the update service (HTTPS only) for the latest version. Its answer
    // is a JSON object {"version": ..., "url": ..., "sha256": ...}. Returns
    // true and fills `offer` when that version is newer than `currentVersion`;
    // false when it is not, or when the service cannot be reached or answers
    // anything else (`error` then tells why).
    bool check(const QUrl& endpoint, const QString& currentVersion, UpdateOffer& offer, QString& error);

    explicit SoftwareUpdate(UpdateSettings settings = {});
    ~SoftwareUpdate();

    // Asks `confirm` (the user's answer to the offer), resolves a non-installer
    // address through one POST answered by a "Location" header, downloads the
    // installer and checks its size (at least 1000000 bytes) and checksum.
    // Returns the verified installer's path inside temporaryDir(), or empty
    // with `error` set (empty error: the user declined or nothing usable came
    // back). The installer is never started here.
    QString upgrade(const UpdateOffer& offer, const std::function<bool(const QString& offerText)>& confirm,
                    QString& error);

    // The private folder that holds the download; removed with this object.
    const QTemporaryDir& temporaryDir() const { return *m_dir; }

private:
    QUrl resolve(const QUrl& address, QString& error);
    QString download(const QUrl& address, const QByteArray& sha256, QString& error);

    UpdateSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace zomra
