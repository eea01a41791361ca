#pragma once
// Conversion between QVariant trees and compact JSON text.

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace zomra {

// The JSON value of a variant: maps become objects (keys in ascending order),
// lists arrays, booleans and numbers JSON literals (64-bit unsigned values in
// full), strings and byte arrays (Latin-1, up to the first zero byte) strings.
// A null variant gives null; any other type its text form when it has one,
// else null.
QJsonValue CreateValue(const QVariant& value);

// Serialises variant trees as compact JSON and parses JSON objects into maps.
// Not synchronised beyond what QJsonDocument gives: every call works on its
// own data, so calls from several threads are safe.
class Json : public QObject {
    Q_OBJECT

public:
    static Json* instance();

    // Compact JSON text of the variant, without blanks or line breaks.
    QString serialize(const QVariant& value) const;
    // The object of a JSON text; an empty map when the text is no JSON object.
    QVariantMap parse(const QString& text) const;

private:
    Json() = default;
};

} // namespace zomra
