# Camera models, poses, calibrated cameras, rigs, projection and GPS bias.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AbstractCamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraModels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraExternals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibCamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Projection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BiasTransform3D.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GPSBias.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraModelsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ProjectionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraRigTest.cpp)

# Camera poses from 3D-2D correspondences.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/P3P.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraPose3D2D.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/P3PTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CameraPose3D2DTest.cpp)

# The reprojection residual as a cost function of the least-squares solver.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CostFunctionMotionStructure.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/CostFunctionMotionStructureTest.cpp)
