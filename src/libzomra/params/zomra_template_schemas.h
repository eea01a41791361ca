#pragma once
// The XML schemas of the current file versions, compiled into this library
// as Qt resources under getCurrentXsdPath() (<zomra/xml/Xml.h>):
//   ":/zomra/xsd/zomra.xsd"     project files (root `velkad`)
//   ":/zomra/xsd/template.xsd"  processing-option templates (root `zomratmpl`)

namespace zomra {

// Registers the schema resources. A resource compiled into a static library
// is not registered by itself: call this before opening a schema path. Safe
// to call any number of times, from any thread.
void initParamsResources();

} // namespace zomra
