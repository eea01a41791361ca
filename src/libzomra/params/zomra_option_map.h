#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <utility>

namespace zomra {

// The ordered table of an enumerated option: every allowed value with the
// name under which it is stored in project files and shown to the user.
// Filled once by the owning option group; the option's current value is a
// separate member of that group. Tables are never written to files and do not
// take part in the groups' equality.
template <class T>
class OptionMap {
public:
    OptionMap() = default;
    OptionMap(std::initializer_list<std::pair<const T, QString>> entries) : m_table(entries) {}

    // The name of value, or an empty string when the table does not hold it.
    QString nameOf(T value) const
    {
        const auto it = m_table.find(value);
        return it == m_table.end() ? QString() : it->second;
    }

    // All names in ascending order of their values.
    QStringList names() const
    {
        QStringList out;
        for (const auto& entry : m_table)
            out << entry.second;
        return out;
    }

    // The value of the first entry, in ascending order of value, whose name
    // equals text exactly; false (value untouched) when none does.
    bool valueOf(const QString& text, T& value) const
    {
        for (const auto& entry : m_table) {
            if (entry.second == text) {
                value = entry.first;
                return true;
            }
        }
        return false;
    }

    bool contains(T value) const { return m_table.count(value) != 0; }
    const std::map<T, QString>& table() const { return m_table; }

private:
    std::map<T, QString> m_table;
};

} // namespace zomra
