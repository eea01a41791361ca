# Plain binary streams, the field streamers (binary geometry and visibility
# files) and the PLY header.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BinStreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BinaryStreamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZRBStreamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisStreamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlyHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimpleImageLoader.cpp)
list(APPEND PLATFORM_IO_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/BinStreamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/BinaryStreamerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/PlyHeaderTest.cpp)
