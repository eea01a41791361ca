# Coordinate systems, vertical references, output systems, site calibrations.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CoordSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeoTransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteCalibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteCalibrationFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoordSystemConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeoRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeoWkt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeoInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoordSystemList.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CoordSystemTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CoordSystemConversionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GeoInitTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CoordSystemListTest.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CoordSystemConverterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GeoRecordsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GeoWktTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GeoRecordsRotationTest.cpp)
