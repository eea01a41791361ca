# XML value functions, guarded document loading and schema validation.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlValidator.cpp)
list(APPEND PLATFORM_IO_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/XmlValueTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/XmlDocumentTest.cpp)
