# The framework module is built in parts; each part lists its own files.
include(${CMAKE_CURRENT_LIST_DIR}/services.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/worker.cmake OPTIONAL)
