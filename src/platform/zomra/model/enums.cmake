# Enumerations of the data model with their texts, and the user objects.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Enums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectContainer.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/EnumsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/UserObjectTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ObjectContainerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraPathTest.cpp)
