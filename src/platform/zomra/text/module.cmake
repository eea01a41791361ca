# Text conversions and string helpers.
list(APPEND PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Text.cpp)
list(APPEND PLATFORM_IO_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/TextTest.cpp)
