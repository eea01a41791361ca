# The file copier worker, the repair of moved image paths and the project
# copy, with the image-path rewrites of the step-1 keypoint and match files
# that the repair uses.
list(APPEND ZOMRA_PARAMS_SOURCES
  FileCopier.cpp
  ImagePathRepair.cpp
  ProjectCopy.cpp
  ../feature/FeatureManager.cpp
  ../io/ZrbMatchSet.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/FileCopierTest.cpp
  params/ImagePathRepairTest.cpp
  params/ProjectCopyTest.cpp)
