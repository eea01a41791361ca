#pragma once
// The user objects of a project in the project file: one `object` element
// per object, inside the `objects` element of the project's inputs.
//
// Element content by kind (attributes in the order written; every attribute
// after `name` and `type` is optional on reading and then takes the default
// in brackets, not the default of the object's constructor):
//
//   object              name ["unnamed user object"], type ["unknown"]
//   CAMERA_PATH         interpolation [0], duration (3) [0], imposed_speed (3) [0];
//                       children: control_point, one per waypoint in order, with
//                       pos_x pos_y pos_z (3), rot_x rot_y rot_z rot_w (10), t (3),
//                       each [0]
//   CLIPPING_BOX        centerX centerY centerZ sizeX sizeY sizeZ (3), rotationZ (8),
//                       each [0]; fresh [false]
//   ORTHOPLANE          centerX centerY centerZ (3), rotationX rotationY rotationZ (8),
//                       width height farPlane backPlane (3), each [0];
//                       resolution (3) [-1], output_dsm [false], path [""],
//                       alignment_surface_name [""], aa_translation [false]
//   LINE_STRIP,         isUsedForDSM [false], isAutoOrientation [true],
//   PLANAR_SURFACE,     baseSetting [0], baseAltitude (10, or "NaN" when unset) [NaN];
//   VOLUME_MEASUREMENT  children: gcpId, one per vertex in order, text = the
//                       control-point id in decimal
//   POINT_GROUP         groupId [-1, i.e. 65535], classificationId [0], locked [false]
//   SCALE               length (10) [0], accuracy (10) [0]; children: two gcpId
//   ORIENTATION         axis [0], accuracy (10) [Orientation::ACCURACY_MIN_DEG];
//                       children: two gcpId
// (n) is the number of digits written after the decimal point. Doubles are
// read back at full double precision.
//
// The processing area (RegionOfInterest) is not stored here; it has an
// element of its own. No coordinates are converted: positions are stored in
// the frame the object holds them in.
//
// All functions work only on their arguments and are reentrant; they log
// through the process log.

#include <zomra/model/ObjectContainer.h>
#include <zomra/model/UserObject.h>

#include <QDomElement>
#include <QXmlStreamWriter>

#include <cstddef>
#include <memory>

namespace zomra::io {

// Writes one complete `object` element for `object`. Returns true for the
// nine kinds above. A null pointer writes nothing and returns false; an
// object of any other class is written as an element holding only `name`
// (which the reader skips as of unknown type) and gives false.
bool saveUserObject(QXmlStreamWriter& writer, const std::shared_ptr<const UserObject>& object);

// A new object of the kind named by `element`'s `type` attribute (the
// element's own name is not looked at), or null when the element is skipped:
// - a type other than the nine texts above (compared exactly, case
//   sensitive): error "Param::load(): ignoring user object of unknown type: "
//   followed by the type;
// - a polyline kind without any gcpId child whose text is an unsigned
//   decimal integer: warning "User object '<name>' filtered since it does not
//   have any point". gcpId children that do not parse are dropped.
// A scale or orientation takes its two ids from the first gcpId child and the
// gcpId child after it; a text that does not parse gives id 0, a missing
// child leaves that end unlinked (NO_GCP_ID). Nothing else is validated:
// values are taken as read.
std::shared_ptr<UserObject> loadUserObject(const QDomElement& element);

// Writes the `objects` element with every object of `objects`, ordered by
// typeName() (the objects of one kind keep their container order). Objects
// that saveUserObject does not know are written name-only, as it does.
void saveUserObjects(QXmlStreamWriter& writer, const ObjectContainer& objects);

// Adds to `objects`, in document order, every object that loadUserObject
// returns for the `object` children of `objectsElement` (the `objects`
// element); other children and comments are ignored. Returns how many were
// added. A null element adds nothing.
std::size_t loadUserObjects(const QDomElement& objectsElement, ObjectContainer& objects);

} // namespace zomra::io
