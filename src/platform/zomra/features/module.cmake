# The keypoint library: detectors, selectors, descriptor extractors,
# transforms and matchers behind their registries, the keypoint controller and
# the descriptor histogram. OpenCV stays inside these .cpp files.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DescMat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DescriptorProjection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureHistogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeaturesController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IDescriptorMatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageTransforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeypointSelectors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LdahFeatures.cpp)
list(APPEND PLATFORM_CORE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/FeaturesControllerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/IDescriptorMatcherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/FeatureHistogramTest.cpp)
