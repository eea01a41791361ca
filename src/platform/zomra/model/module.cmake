# The data model is built in parts; each part lists its own files.
include(${CMAKE_CURRENT_LIST_DIR}/enums.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/records.cmake OPTIONAL)
