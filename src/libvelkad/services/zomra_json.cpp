#include "libvelkad/services/zomra_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace zomra {

QJsonValue CreateValue(const QVariant& value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), CreateValue(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(CreateValue(item));
        return array;
    }
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString& item : value.toStringList())
            array.append(item);
        return array;
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::UInt:
        return static_cast<qint64>(value.toUInt());
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // The full value: exact up to 2^53, the nearest JSON number above.
        return static_cast<double>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    }
    default:
        if (value.isNull() || !value.canConvert<QString>())
            return QJsonValue(QJsonValue::Null);
        return value.toString();
    }
}

Json* Json::instance()
{
    static Json json;
    return &json;
}

QString Json::serialize(const QVariant& value) const
{
    const QJsonValue json = CreateValue(value);
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    // A lone scalar: wrap it in an array and strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QVariantMap Json::parse(const QString& text) const
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

} // namespace zomra
