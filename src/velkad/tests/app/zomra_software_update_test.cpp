#include "velkad/app/zomra_software_update.h"

#include "velkad/test/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

// A loopback HTTPS server with a self-signed certificate for 127.0.0.1. GET
// answers `body`; POST answers a redirect to `location`.
class LoopbackHttps : public QTcpServer {
public:
    QSslCertificate certificate;
    QSslKey key;
    QByteArray body;
    QByteArray location;
    int requests = 0;

    bool setUp(const QString& dir)
    {
        const QString openssl = QStringLiteral("/usr/bin/openssl");
        if (!QFile::exists(openssl))
            return false;
        QProcess p;
        p.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                          "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/key.pem", "-out",
                          dir + "/cert.pem"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return false;
        certificate = QSslCertificate(velkad::test::fileBytes(dir + "/cert.pem"));
        key = QSslKey(velkad::test::fileBytes(dir + "/key.pem"), QSsl::Rsa);
        return !certificate.isNull() && !key.isNull() && listen(QHostAddress::LocalHost);
    }
    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(fd);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->readAll();
            ++requests;
            QByteArray answer;
            if (request.startsWith("POST"))
                answer = "HTTP/1.1 303 See Other\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
            else
                answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            socket->write(answer);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

struct SoftwareUpdateTest : ::testing::Test {
    QTemporaryDir dir;
    LoopbackHttps server;
    UpdateSettings settings;
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl() || !server.setUp(dir.path()))
            GTEST_SKIP() << "no TLS or openssl on this machine";
        settings.extraCaCertificates = {server.certificate};
        settings.timeoutMs = 20000;
        server.body = QByteArray(1000000, 'x');
    }
    QByteArray sum(const QByteArray& b) const { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }
};

auto yes = [](const QString&) { return true; };

} // namespace

TEST(SoftwareUpdateRules, InstallerAddressAndVersion)
{
    EXPECT_TRUE(isInstallerAddress(QUrl("https://h/a/Setup.MSI")));
    EXPECT_TRUE(isInstallerAddress(QUrl("https://h/velkad_3.1.0.deb")));
    EXPECT_FALSE(isInstallerAddress(QUrl("https://h/download?file=x.deb")));
    EXPECT_TRUE(isExpectedVersion("3.1.0"));
    EXPECT_TRUE(isExpectedVersion(".."));
    EXPECT_FALSE(isExpectedVersion("4.0"));
    EXPECT_FALSE(isExpectedVersion("4.0.1 "));
}

TEST(SoftwareUpdateRules, RefusesPlainHttpAndMissingChecksumWithoutAsking)
{
    SoftwareUpdate update;
    bool asked = false;
    auto ask = [&](const QString&) { return asked = true; };
    QString error;
    EXPECT_TRUE(update.upgrade({"3.1.0", "http://127.0.0.1:9/v.deb", QByteArray(64, 'a')}, ask, error).isEmpty());
    EXPECT_TRUE(error.contains("invalid download url"));
    EXPECT_TRUE(update.upgrade({"3.1.0", "https://127.0.0.1:9/v.deb", "abc"}, ask, error).isEmpty());
    EXPECT_TRUE(error.contains("checksum"));
    EXPECT_FALSE(asked);
}

TEST_F(SoftwareUpdateTest, DownloadsAVerifiedInstallerIntoAPrivateFolderOnlyWhenConfirmed)
{
    SoftwareUpdate update(settings);
    QString error;
    EXPECT_TRUE(update.upgrade({"3.1.0", server.url("/v.deb"), sum(server.body)}, [](const QString&) { return false; }, error)
                    .isEmpty());
    EXPECT_EQ(server.requests, 0); // declined: nothing is fetched

    const QString path = update.upgrade({"3.1.0", server.url("/v.deb"), sum(server.body)}, yes, error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    EXPECT_TRUE(path.startsWith(update.temporaryDir().path() + "/"));
    EXPECT_EQ(velkad::test::fileBytes(path), server.body);
}

TEST_F(SoftwareUpdateTest, RefusesAWrongChecksumOrATooSmallFile)
{
    SoftwareUpdate update(settings);
    QString error;
    EXPECT_TRUE(update.upgrade({"3.1.0", server.url("/v.deb"), sum("other")}, yes, error).isEmpty());
    EXPECT_TRUE(error.contains("checksum"));
    EXPECT_TRUE(QDir(update.temporaryDir().path()).entryList(QDir::Files).isEmpty());

    server.body.chop(1); // 999999 bytes
    EXPECT_TRUE(update.upgrade({"3.1.0", server.url("/v.deb"), sum(server.body)}, yes, error).isEmpty());
    EXPECT_TRUE(error.startsWith("Error e0064:"));
}

TEST_F(SoftwareUpdateTest, ResolvesAPageToAnInstallerAndIgnoresOtherAnswers)
{
    SoftwareUpdate update(settings);
    QString error;
    server.location = server.url("/files/v.deb").toLatin1();
    const QString path = update.upgrade({"3.1.0", server.url("/latest"), sum(server.body)}, yes, error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    EXPECT_TRUE(path.endsWith("/v.deb"));

    server.location = server.url("/files/readme.txt").toLatin1();
    EXPECT_TRUE(update.upgrade({"3.1.0", server.url("/latest"), sum(server.body)}, yes, error).isEmpty());
    // A downgrade to plain http is not followed either.
    server.location = QByteArray("http://127.0.0.1:") + QByteArray::number(server.serverPort()) + "/v.deb";
    EXPECT_TRUE(update.upgrade({"3.1.0", server.url("/latest"), sum(server.body)}, yes, error).isEmpty());
}

TEST(SoftwareUpdateRules, VersionsCompareByNumber)
{
    EXPECT_TRUE(isNewerVersion("3.10.0", "3.9.2"));
    EXPECT_FALSE(isNewerVersion("3.0.17", "3.0.17"));
    EXPECT_FALSE(isNewerVersion("3.0.9", "3.0.17"));
    EXPECT_TRUE(updateCheckUrl().scheme() == "https");
}

TEST_F(SoftwareUpdateTest, CheckReadsTheServicesAnswer)
{
    SoftwareUpdate update(settings);
    UpdateOffer offer;
    QString error;
    server.body = R"({"version": "3.1.0", "url": "https://127.0.0.1/v.deb", "sha256": "00ff"})";
    ASSERT_TRUE(update.check(QUrl(server.url("/latest.json")), "3.0.17", offer, error)) << qPrintable(error);
    EXPECT_EQ(offer.version, "3.1.0");
    EXPECT_EQ(offer.downloadAddress, "https://127.0.0.1/v.deb");
    EXPECT_FALSE(update.check(QUrl(server.url("/latest.json")), "3.1.0", offer, error)); // not newer
    EXPECT_TRUE(error.isEmpty());
    server.body = "<html>";
    EXPECT_FALSE(update.check(QUrl(server.url("/latest.json")), "3.0.17", offer, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(update.check(QUrl("http://127.0.0.1:9/latest.json"), "3.0.17", offer, error));
    EXPECT_TRUE(error.contains("https"));
}
