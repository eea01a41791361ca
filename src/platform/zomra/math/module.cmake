# Rotations and rigid transforms.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RotationMatrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RigidTransform3D.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptimiseRigidTransform3D.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/RotationMatrixTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/RigidTransform3DTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/OptimiseRigidTransform3DTest.cpp)

# Random numbers, graph components, order statistics and permutations.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdjacencyMap.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/RandomTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/AdjacencyMapTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/MedianTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/PermutationTest.cpp)

# Gaussian noise models (header-only) and small symmetric inverses.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/InverseSymm3x3.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GaussNoiseDiagonalTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/GaussNoiseTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/InverseSymm3x3Test.cpp)
