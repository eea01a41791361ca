# The image, control-point and rig elements of the project file.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../io/GcpXml.cpp
  ../io/ImageXml.cpp
  ../io/RigXml.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/GcpXmlTest.cpp
  io/ImageXmlTest.cpp
  io/RigXmlTest.cpp)
