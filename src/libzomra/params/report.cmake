# The coordinate-system and control-point statistics elements of the XML
# quality report, and the control-point statistics they format.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../coord/control_points_stats.cpp
  ../io/CoordSystemReportXml.cpp
  ../io/ControlPointStatsXml.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/CoordSystemReportXmlTest.cpp
  io/ControlPointStatsXmlTest.cpp)
