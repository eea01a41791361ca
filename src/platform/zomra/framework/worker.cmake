# Worker, time helpers, registries, counted resources and the project-file
# version gate (misc/).
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensibleFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../misc/ParamConverter.cpp)
list(APPEND PLATFORM_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/TimeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ExtensibleFactoryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ResourceManagerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/WorkerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ParamConverterTest.cpp)
