#pragma once
// Reading single options of an option group from its element. Every reader
// keeps the current value when the key is missing, so a partial element (a
// template naming a few options) changes only what it names.

#include "libzomra/params/zomra_option_map.h"
#include "libzomra/params/zomra_ortho_resolution.h"

#include <zomra/xml/Xml.h>

#include <QDomElement>
#include <QString>

namespace zomra {

// An option stored by its name in the option's table: the first entry, in
// ascending order of value, whose name equals the text exactly wins; a text
// no entry has keeps the value.
template <class T>
void readOptionName(const QDomElement& el, const QString& key, const OptionMap<T>& names, T& value)
{
    names.valueOf(xml::readTag(el, key, names.nameOf(value)), value);
}

// A resolution in centimetres per pixel (0 reads as automatic).
inline void readResolution(const QDomElement& el, const QString& key, OrthoResolution& resolution)
{
    resolution.setCm(xml::readTag(el, key, resolution.value()));
}

} // namespace zomra
