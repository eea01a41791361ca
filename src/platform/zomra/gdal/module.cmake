# The process-wide lock of the raster library.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GDALService.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GDALServiceTest.cpp)
