#pragma once
// Common base of the objects a user defines in a project (polylines,
// constraints, clipping boxes, camera paths...). Include
// <zomra/model/UserObject.h> for the concrete kinds.
//
// User objects are plain values behind a polymorphic base: they are shared as
// pointers to const (UserObjectCRef) and changed by storing a modified clone.
// A const object may be read from several threads; a non-const one belongs to
// one thread at a time.

#include <zomra/PlatformExport.h>

#include <QString>

#include <cmath>
#include <memory>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT UserObject {
public:
    virtual ~UserObject() = default;

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // Display name of the kind ("Linestrip", "Camera Path"...). Each kind also
    // has a static classTypeName() returning the same text, to compare with.
    virtual QString typeName() const = 0;

    // An independent deep copy of the whole object, as its own kind. Each
    // kind also has a clone() that returns its own pointer type.
    virtual std::shared_ptr<UserObject> cloneImpl() const = 0;
    std::shared_ptr<UserObject> clone() const { return cloneImpl(); }

protected:
    explicit UserObject(const QString& name = QString()) : m_name(name) {}
    UserObject(const UserObject&) = default;
    UserObject& operator=(const UserObject&) = default;

    // For the kinds' operator==.
    bool sameName(const UserObject& o) const { return m_name == o.m_name; }

private:
    QString m_name;
};

namespace detail {
// Equality of stored numbers for the kinds' operator==: the same number, or
// both not a number (an unset altitude is NaN).
inline bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The same for fixed or dynamic vectors of numbers (std::array, std::vector,
// Eigen vectors).
template <class V>
bool sameValues(const V& a, const V& b)
{
    if (a.size() != b.size())
        return false;
    for (decltype(a.size()) i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}
} // namespace detail

using UserObjectRef = std::shared_ptr<UserObject>;
using UserObjectCRef = std::shared_ptr<const UserObject>;

} // namespace zomra
