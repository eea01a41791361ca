# The user objects of the project file (camera paths, clipping boxes,
# orthoplanes, polylines, point groups, scale and orientation constraints).
list(APPEND ZOMRA_PARAMS_SOURCES
  ../io/user_object_xml.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/UserObjectXmlTest.cpp)
