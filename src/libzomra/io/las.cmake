# LAS point-cloud files (our own reader and writer).
list(APPEND ZOMRA_IO_SOURCES ../common/zomra_las.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/LasTest.cpp)
# An independent check of the written layout, run by the tests with python3.
function(_las_check_script)
  if(TARGET zomra_tests)
    target_compile_definitions(zomra_tests PRIVATE
      VELKAD_LAS_CHECK_SCRIPT="${PROJECT_SOURCE_DIR}/src/libzomra/tests/common/las_header_check.py")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _las_check_script)
