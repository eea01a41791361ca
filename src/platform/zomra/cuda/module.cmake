# GPU queries over the CUDA driver, opened at run time.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Cuda.cpp)
list(APPEND PLATFORM_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CudaTest.cpp)
