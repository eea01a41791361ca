# The camera model database and its built-in text database (a Qt resource).
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CameraModelDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cameradb.qrc)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraModelDbTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraModelDbModelsTest.cpp)
