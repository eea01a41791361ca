# Plain binary streams.
list(APPEND PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinStreams.cpp)
list(APPEND PLATFORM_IO_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/BinStreamTest.cpp)
