# The image, control-point and rig elements of the project file, and the
# checks of imported geotag and mark values that they share with the text
# importers of zomra_io.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../common/zomra_import_checks.cpp
  ../io/GcpXml.cpp
  ../io/ImageXml.cpp
  ../io/RigXml.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/GcpXmlTest.cpp
  io/ImageXmlTest.cpp
  io/RigXmlTest.cpp)
