# The framework module is built in parts; each part lists its own files.
list(APPEND PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Init.cpp)
list(APPEND PLATFORM_CORE_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/InitTest.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/services.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/worker.cmake OPTIONAL)
