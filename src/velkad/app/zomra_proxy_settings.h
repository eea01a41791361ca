#pragma once
// The application-wide network proxy from the per-user settings.
//
// The proxy password is a secret: it is never read from, nor kept in, the
// settings file. A password that an older release left there in clear text
// is removed when the settings are applied, and the proxy is set up without
// it; the password is entered again where the program keeps secrets.

class QSettings;

namespace zomra {

// Sets QNetworkProxy::setApplicationProxy from the keys "ProxyType",
// "ProxyHost", "ProxyPort" and "ProxyUserName". Without a host (or with type
// 0) no proxy is used. Returns true when a clear-text password was removed.
bool applyProxySettings(QSettings& settings);

} // namespace zomra
