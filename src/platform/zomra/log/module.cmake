# Log module: levels, sources, sinks, the line streamer and the formatter.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogLineFormatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OstreamLogSink.cpp)
list(APPEND PLATFORM_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/LogDispatchTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/LogLineFormatterTest.cpp)
