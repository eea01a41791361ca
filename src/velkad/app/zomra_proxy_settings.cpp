#include "velkad/app/zomra_proxy_settings.h"

#include "velkad/app/zomra_settings_keys.h"

#include <zomra/log/Log.h>

#include <QNetworkProxy>
#include <QSettings>

namespace zomra {

bool applyProxySettings(QSettings& settings)
{
    bool removed = false;
    if (settings.contains(settingsKeys().proxyPassword)) {
        settings.remove(settingsKeys().proxyPassword);
        settings.sync();
        removed = true;
        ZOMRA_LOG(log::warning) << "The proxy password was stored in the settings file in clear text and has been "
                                   "removed from it; enter it again in the proxy settings.";
    }
    const int type = settings.value(settingsKeys().proxyType, 0).toInt();
    const QString host = settings.value(settingsKeys().proxyHost).toString();
    const int port = settings.value(settingsKeys().proxyPort, 0).toInt();
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (type != 0 && !host.isEmpty() && port > 0 && port < 65536) {
        proxy.setType(type == 2 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy);
        proxy.setHostName(host);
        proxy.setPort(quint16(port));
        proxy.setUser(settings.value(settingsKeys().proxyUserName).toString());
    }
    QNetworkProxy::setApplicationProxy(proxy);
    return removed;
}

} // namespace zomra
