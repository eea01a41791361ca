# Control points built from the project GCPs and their image marks.
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  coord/ControlPointsTest.cpp)
