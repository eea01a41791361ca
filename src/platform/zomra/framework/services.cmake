# Process-wide services, system facts and the life cycle of the platform.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoreServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressStatusService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationStateService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageStatsService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusBarService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessingResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/System.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScopedDisablePowerSave.cpp)

list(APPEND PLATFORM_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/InitTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CoreServicesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ProgressStatusServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ApplicationStateServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/UsageStatsServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/StatusBarServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ProcessingResourcesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/SystemTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ScopedDisablePowerSaveTest.cpp)
