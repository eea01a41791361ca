# File-system and path helpers.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/File.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EphemeralDir.cpp)
list(APPEND PLATFORM_IO_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/FileTest.cpp)
