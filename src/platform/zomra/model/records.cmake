# Data-model records: images, GCPs, camera models, bands, rigs, index
# formulas, and the camera-model XML element.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Validity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Gcp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexFormula.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraXml.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GcpTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/InputImageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/BandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraDataTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraXmlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/RigTest.cpp)
