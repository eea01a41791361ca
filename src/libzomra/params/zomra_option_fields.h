#pragma once
// The field tables of the option groups: one entry per stored option, giving
// its key in the group's element, the member it binds, its kind, the number
// precision, how it is written, read and printed, and what applying a
// template does with it. The defaults are the group's own member
// initialisers (isDefault compares against a default-constructed group), so
// a default exists once.
//
// The group's save and load, the processing-log printer and template
// application all walk or look up the same table, so an option is named
// once; a key that is written is read back by construction.
//
// Usage, in the group's .cpp:
//   const OptionFields<OrthoParams>& OrthoParams::fields()
//   {
//       using F = OptionField<OrthoParams>;
//       static const OptionFields<OrthoParams> table(QStringLiteral("ortho"), {
//           F::boolean("runStep", &OrthoParams::runStep),
//           F::resolution("orthoResolution", &OrthoParams::orthoResolution).comment("Resolution"),
//           ...
//       });
//       return table;
//   }
//   void OrthoParams::save(QXmlStreamWriter& w, bool advanced) const { fields().save(w, *this, advanced); }
//
// Text forms are those of zomra::xml (booleans "true"/"false", integers in
// decimal, reals in fixed notation with `precision` decimals). Every reader
// keeps the current value when its key is missing, so a partial element (a
// template naming a few options) changes only what it names.
//
// Tables are built once (function-local statics) and only read afterwards:
// walking one from several threads is safe; the groups themselves are not
// thread-safe.

#include "libzomra/params/zomra_option_map.h"
#include "libzomra/params/zomra_option_xml.h"
#include "libzomra/params/zomra_ortho_resolution.h"

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace zomra {

// How an option's value is stored in the group's element and shown.
enum class OptionKind {
    Boolean,    // "true" / "false"
    Integer,    // decimal
    Real,       // fixed notation with `precision` decimals
    Text,       // the text as it is
    Enum,       // the value's text form (OptionField::converted)
    Name,       // the value's name in the option's table; a name it lacks keeps the value
    Choice,     // a number; one the option's table does not hold keeps the value
    Resolution, // an OrthoResolution in centimetres; 0 reads as -1 (automatic)
    Flag,       // an int stored as a boolean: 1 is true, anything else false
    Element,    // a child element of its own, written and read by the group's code
};

namespace option_detail {
template <class T>
bool sameValue(const T& a, const T& b)
{
    return a == b;
}
// Resolutions compare by the value stored in files.
inline bool sameValue(const OrthoResolution& a, const OrthoResolution& b)
{
    return a.value() == b.value();
}
} // namespace option_detail

template <class Group>
class OptionField {
public:
    using Write = std::function<void(QXmlStreamWriter&, const Group&, bool advanced)>;
    // Reads the option from the group's element (for Element options: from
    // the option's own child element).
    using Read = std::function<void(const QDomElement& element, Group&)>;
    using Print = std::function<void(log::LogStreamer&, const Group&, const OrthoResolution& mean)>;
    using Same = std::function<bool(const Group&, const Group&)>;
    using Keep = std::function<void(Group& project, Group& to)>;

    // --- description ---------------------------------------------------------

    // The element name of the option inside the group's element.
    const QString& key() const { return m_key; }
    OptionKind kind() const { return m_kind; }
    // Decimals of a Real or Resolution value in files; 0 otherwise.
    int precision() const { return m_precision; }
    // Written only in the project-file form (see writtenIn).
    bool isExpert() const { return m_expert; }
    // Comments written before the key (when it is written).
    const QStringList& comments() const { return m_comments; }

    // --- operations ----------------------------------------------------------

    // Whether save writes the option: always, unless it is an expert option
    // and the form is the plain one (templates); an expert option with an
    // exception (alsoWrittenWhen) is then written when that holds.
    bool writtenIn(const Group& g, bool advanced) const
    {
        return !m_expert || advanced || (m_alsoWritten && m_alsoWritten(g));
    }
    // Throws what write would throw for a value without a text form, and
    // writes nothing; a no-op for kinds that always have one.
    void check(const Group& g) const
    {
        if (m_check)
            m_check(g);
    }
    // Writes the option's element (without the comments).
    void write(QXmlStreamWriter& w, const Group& g, bool advanced) const { m_write(w, g, advanced); }
    // Reads the option from the group's element; a missing key keeps the value.
    void read(const QDomElement& element, Group& g) const { m_read(element, g); }
    // Streams the value as the processing log shows it: numbers and booleans
    // as the log streamer does, table options as their display names,
    // enumerations as their texts, resolutions in cm resolved against `mean`.
    // Element options have no printed form and throw std::logic_error.
    void print(log::LogStreamer& s, const Group& g, const OrthoResolution& mean = OrthoResolution()) const
    {
        if (!m_print)
            throw std::logic_error("Option " + m_key.toStdString() + " has no printed form");
        m_print(s, g, mean);
    }
    // The option's value equal in both groups (exactly; a NaN is unequal).
    bool same(const Group& a, const Group& b) const { return m_same(a, b); }
    // The option at the value of a default-constructed group.
    bool isDefault(const Group& g) const
    {
        static const Group defaults;
        return same(g, defaults);
    }
    // After a template's group was assigned whole to `to`: gives back what
    // the project keeps of this option from the project's former group (its
    // display-name table always, its value when keptByProject). May move out
    // of `project`.
    void keepFromProject(Group& project, Group& to) const
    {
        if (m_keep)
            m_keep(project, to);
    }
    // The address of the member in g; identifies the field (see
    // OptionFields::of).
    const void* address(const Group& g) const { return m_address(g); }

    // --- modifiers, used where the table is built --------------------------------

    // Adds a comment written before the key.
    OptionField&& comment(const char* text) &&
    {
        m_comments << QString::fromLatin1(text);
        return std::move(*this);
    }
    // Left out of the plain form (templates).
    OptionField&& expert() &&
    {
        m_expert = true;
        return std::move(*this);
    }
    // An expert option that the plain form still writes when `when` holds.
    OptionField&& alsoWrittenWhen(std::function<bool(const Group&)> when) &&
    {
        m_alsoWritten = std::move(when);
        return std::move(*this);
    }
    // Applying a template leaves the project's value.
    OptionField&& keptByProject() &&
    {
        addKeep(m_takeValue);
        return std::move(*this);
    }
    // Applying a template runs `rule` after the assignment.
    OptionField&& onTemplate(Keep rule) &&
    {
        addKeep(std::move(rule));
        return std::move(*this);
    }

    // --- builders ------------------------------------------------------------

    static OptionField boolean(const char* key, bool Group::*m)
    {
        OptionField f(key, OptionKind::Boolean, m);
        f.m_write = [k = f.m_key, m](QXmlStreamWriter& w, const Group& g, bool) { xml::writeTag(w, k, g.*m); };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) { g.*m = xml::readTag(e, k, g.*m); };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution&) { s << g.*m; };
        return f;
    }

    // A signed integer is stored as an int (cut to it), an unsigned one as an
    // unsigned long; the value read is converted back to T.
    template <class T>
    static OptionField integer(const char* key, T Group::*m)
    {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer member");
        using Stored = std::conditional_t<std::is_signed_v<T> || sizeof(T) < sizeof(int), int, unsigned long>;
        OptionField f(key, OptionKind::Integer, m);
        f.m_write = [k = f.m_key, m](QXmlStreamWriter& w, const Group& g, bool) {
            xml::writeTag(w, k, static_cast<Stored>(g.*m));
        };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) {
            g.*m = static_cast<T>(xml::readTag(e, k, static_cast<Stored>(g.*m)));
        };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution&) {
            s << static_cast<Stored>(g.*m);
        };
        return f;
    }

    // Stored as a double with `precision` decimals.
    template <class T>
    static OptionField real(const char* key, T Group::*m, int precision = 10)
    {
        static_assert(std::is_floating_point_v<T>, "a floating-point member");
        OptionField f(key, OptionKind::Real, m);
        f.m_precision = precision;
        f.m_write = [k = f.m_key, m, precision](QXmlStreamWriter& w, const Group& g, bool) {
            xml::writeTag(w, k, static_cast<double>(g.*m), precision);
        };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) {
            g.*m = static_cast<T>(xml::readTag(e, k, static_cast<double>(g.*m)));
        };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution&) { s << g.*m; };
        return f;
    }

    static OptionField text(const char* key, QString Group::*m)
    {
        OptionField f(key, OptionKind::Text, m);
        f.m_write = [k = f.m_key, m](QXmlStreamWriter& w, const Group& g, bool) { xml::writeTag(w, k, g.*m); };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) { g.*m = xml::readTag(e, k, g.*m); };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution&) { s << g.*m; };
        return f;
    }

    // Stored by the value's name in `names`; a value the table lacks is
    // written as an empty element, a name it lacks (wrong case, empty) keeps
    // the value. The first entry, in ascending order of value, whose name
    // matches exactly wins.
    template <class T>
    static OptionField name(const char* key, T Group::*m, OptionMap<T> Group::*names)
    {
        OptionField f(key, OptionKind::Name, m);
        f.m_write = [k = f.m_key, m, names](QXmlStreamWriter& w, const Group& g, bool) {
            xml::writeTag(w, k, (g.*names).nameOf(g.*m));
        };
        f.m_read = [k = f.m_key, m, names](const QDomElement& e, Group& g) { readOptionName(e, k, g.*names, g.*m); };
        f.bindNames(m, names);
        return f;
    }

    // Stored as the number; a number `names` does not hold keeps the value.
    static OptionField choice(const char* key, int Group::*m, OptionMap<int> Group::*names)
    {
        OptionField f(key, OptionKind::Choice, m);
        f.m_write = [k = f.m_key, m](QXmlStreamWriter& w, const Group& g, bool) { xml::writeTag(w, k, g.*m); };
        f.m_read = [k = f.m_key, m, names](const QDomElement& e, Group& g) {
            const int read = xml::readTag(e, k, g.*m);
            if ((g.*names).contains(read))
                g.*m = read;
        };
        f.bindNames(m, names);
        return f;
    }

    // Stored as toText(value); save throws what toText throws before it
    // writes anything. Only a present key is converted (fromText may throw);
    // with `names`, a converted value that table lacks keeps the value.
    // Printed as the display name when there is a table, else as the text.
    template <class T>
    static OptionField converted(const char* key, T Group::*m, QString (*toText)(T),
                                 T (*fromText)(const QString&), OptionMap<T> Group::*names = nullptr)
    {
        OptionField f(key, OptionKind::Enum, m);
        f.m_check = [m, toText](const Group& g) { toText(g.*m); };
        f.m_write = [k = f.m_key, m, toText](QXmlStreamWriter& w, const Group& g, bool) {
            xml::writeTag(w, k, toText(g.*m));
        };
        f.m_read = [k = f.m_key, m, fromText, names](const QDomElement& e, Group& g) {
            QString textRead;
            if (!xml::readTagText(e, k, textRead))
                return;
            const T value = fromText(textRead);
            if (!names || (g.*names).contains(value))
                g.*m = value;
        };
        if (names)
            f.bindNames(m, names);
        else
            f.m_print = [m, toText](log::LogStreamer& s, const Group& g, const OrthoResolution&) { s << toText(g.*m); };
        return f;
    }

    // An enumeration stored as its text::toString form (see converted).
    template <class T>
    static OptionField enumeration(const char* key, T Group::*m, OptionMap<T> Group::*names = nullptr)
    {
        return converted<T>(
            key, m, [](T v) { return text::toString<T>(v); }, [](const QString& t) { return text::fromString<T>(t); },
            names);
    }

    // Stored as the double value(), `precision` decimals; read through
    // setCm (0 becomes -1).
    static OptionField resolution(const char* key, OrthoResolution Group::*m, int precision = 10)
    {
        OptionField f(key, OptionKind::Resolution, m);
        f.m_precision = precision;
        f.m_write = [k = f.m_key, m, precision](QXmlStreamWriter& w, const Group& g, bool) {
            xml::writeTag(w, k, (g.*m).value(), precision);
        };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) { readResolution(e, k, g.*m); };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution& mean) { s << (g.*m).cm(mean); };
        return f;
    }

    // An int stored as a boolean (1 is true). A missing key or a text that is
    // not a boolean keeps any value, 2 included; true reads as 1, false as 0.
    static OptionField flag(const char* key, int Group::*m)
    {
        OptionField f(key, OptionKind::Flag, m);
        f.m_write = [k = f.m_key, m](QXmlStreamWriter& w, const Group& g, bool) { xml::writeTag(w, k, g.*m == 1); };
        f.m_read = [k = f.m_key, m](const QDomElement& e, Group& g) {
            // Read with two different defaults: they agree only on a boolean text.
            const bool asTrue = xml::readTag(e, k, true);
            const bool asFalse = xml::readTag(e, k, false);
            if (asTrue == asFalse)
                g.*m = asTrue ? 1 : 0;
        };
        f.m_print = [m](log::LogStreamer& s, const Group& g, const OrthoResolution&) { s << (g.*m == 1); };
        return f;
    }

    // A child element `key` of the group's element, written and read by the
    // group's own code: `write` writes it whole (`advanced` tells the
    // project-file form from a template's), `read` reads it from the first
    // child element named `key` and is not called when there is none (the
    // member keeps its value).
    template <class T>
    static OptionField element(const char* key, T Group::*m, Write write, Read read)
    {
        OptionField f(key, OptionKind::Element, m);
        f.m_write = std::move(write);
        f.m_read = [k = f.m_key, read = std::move(read)](const QDomElement& e, Group& g) {
            const QDomElement child = e.firstChildElement(k);
            if (!child.isNull())
                read(child, g);
        };
        return f;
    }

    // A field of a base record of Group (a record whose members are keys of
    // Group's element), taken over with its description and operations.
    template <class Base>
    static OptionField fromBase(const OptionField<Base>& b)
    {
        static_assert(std::is_base_of_v<Base, Group>, "a base record of the group");
        OptionField f;
        f.m_key = b.m_key;
        f.m_kind = b.m_kind;
        f.m_precision = b.m_precision;
        f.m_comments = b.m_comments;
        f.m_expert = b.m_expert;
        if (b.m_alsoWritten)
            f.m_alsoWritten = [w = b.m_alsoWritten](const Group& g) { return w(g); };
        if (b.m_check)
            f.m_check = [c = b.m_check](const Group& g) { c(g); };
        f.m_write = [w = b.m_write](QXmlStreamWriter& out, const Group& g, bool advanced) { w(out, g, advanced); };
        f.m_read = [r = b.m_read](const QDomElement& e, Group& g) { r(e, g); };
        if (b.m_print)
            f.m_print = [p = b.m_print](log::LogStreamer& s, const Group& g, const OrthoResolution& mean) {
                p(s, g, mean);
            };
        f.m_same = [s = b.m_same](const Group& x, const Group& y) { return s(x, y); };
        if (b.m_keep)
            f.m_keep = [k = b.m_keep](Group& project, Group& to) { k(project, to); };
        f.m_address = [a = b.m_address](const Group& g) { return a(g); };
        f.m_takeValue = [t = b.m_takeValue](Group& project, Group& to) { t(project, to); };
        return f;
    }

private:
    template <class G>
    friend class OptionField;

    OptionField() = default;

    template <class T, class C>
    OptionField(const char* key, OptionKind kind, T C::*m) : m_key(QString::fromLatin1(key)), m_kind(kind)
    {
        static_assert(std::is_base_of_v<C, Group>, "a member of the group");
        m_same = [m](const Group& a, const Group& b) { return option_detail::sameValue(a.*m, b.*m); };
        m_address = [m](const Group& g) -> const void* { return &(g.*m); };
        m_takeValue = [m](Group& project, Group& to) { to.*m = std::move(project.*m); };
    }

    // A table option: printed by its display name, and the project keeps its
    // table when a template is applied.
    template <class T>
    void bindNames(T Group::*m, OptionMap<T> Group::*names)
    {
        m_print = [m, names](log::LogStreamer& s, const Group& g, const OrthoResolution&) {
            s << (g.*names).nameOf(g.*m);
        };
        addKeep([names](Group& project, Group& to) { to.*names = std::move(project.*names); });
    }

    void addKeep(Keep next)
    {
        if (!m_keep) {
            m_keep = std::move(next);
            return;
        }
        m_keep = [first = std::move(m_keep), next = std::move(next)](Group& project, Group& to) {
            first(project, to);
            next(project, to);
        };
    }

    QString m_key;
    OptionKind m_kind = OptionKind::Element;
    int m_precision = 0;
    QStringList m_comments;
    bool m_expert = false;
    std::function<bool(const Group&)> m_alsoWritten;
    std::function<void(const Group&)> m_check;
    Write m_write;
    Read m_read;
    Print m_print;
    Same m_same;
    Keep m_keep;
    std::function<const void*(const Group&)> m_address;
    Keep m_takeValue; // the project's value back into `to`
};

// The ordered table of a group: the order in which save writes the keys and
// load reads them.
template <class Group>
class OptionFields {
public:
    using Field = OptionField<Group>;

    // `element` is the name of the group's element; empty for a record whose
    // fields are keys of another group's element.
    OptionFields(QString element, std::initializer_list<Field> fields) : m_element(std::move(element)), m_fields(fields)
    {
    }

    const QString& element() const { return m_element; }
    typename std::vector<Field>::const_iterator begin() const { return m_fields.begin(); }
    typename std::vector<Field>::const_iterator end() const { return m_fields.end(); }
    std::size_t size() const { return m_fields.size(); }

    // The field stored under key; null when there is none.
    const Field* find(const QString& key) const
    {
        for (const Field& f : m_fields)
            if (f.key() == key)
                return &f;
        return nullptr;
    }

    // The field bound to `member`; throws std::logic_error when the table has
    // none.
    template <class T, class C>
    const Field& of(T C::*member) const
    {
        static_assert(std::is_base_of_v<C, Group>, "a member of the group");
        static const Group probe;
        const void* address = &(probe.*member);
        for (const Field& f : m_fields)
            if (f.address(probe) == address)
                return f;
        throw std::logic_error("Option group " + m_element.toStdString() + " has no field for this member");
    }

    // Writes the group's element as a child of the element open on w: the
    // fields written in this form (see OptionField::writtenIn), each after
    // its comments, in table order. Every field to be written is checked
    // first, so a value without a text form throws before anything is written.
    void save(QXmlStreamWriter& w, const Group& g, bool advanced) const
    {
        for (const Field& f : m_fields)
            if (f.writtenIn(g, advanced))
                f.check(g);
        w.writeStartElement(m_element);
        for (const Field& f : m_fields) {
            if (!f.writtenIn(g, advanced))
                continue;
            for (const QString& c : f.comments())
                w.writeComment(c);
            f.write(w, g, advanced);
        }
        w.writeEndElement();
    }

    // Reads every field, in table order, from `element` (the group's own
    // element). An exception of a field passes through; the fields before it
    // keep their new values.
    void read(const QDomElement& element, Group& g) const
    {
        for (const Field& f : m_fields)
            f.read(element, g);
    }

    // Reads the first child element of `parent` named after the group and
    // returns it; a null element, with nothing changed, when there is none.
    QDomElement load(const QDomElement& parent, Group& g) const
    {
        const QDomElement element = parent.firstChildElement(m_element);
        if (!element.isNull())
            read(element, g);
        return element;
    }

    // Applies a template's group: `to` becomes `from` whole, then every field
    // gives back what the project keeps (OptionField::keepFromProject).
    // Members that are in no field follow the template. Returns the project's
    // former group (what the fields did not take back from it), for rules
    // beside the table.
    Group applyTemplate(const Group& from, Group& to) const
    {
        Group project = std::move(to);
        to = from;
        for (const Field& f : m_fields)
            f.keepFromProject(project, to);
        return project;
    }

private:
    QString m_element;
    std::vector<Field> m_fields;
};

} // namespace zomra
