# Plane and box geometry, workspace units and the 2D Delaunay triangulation.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Delaunay.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GeomTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/DelaunayTest.cpp)

# Five-point solvers of the essential matrix and its decomposition.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FivePoint.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/FivePointTest.cpp)
