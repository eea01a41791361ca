# The diagonal Gaussian noise model and the video subtitle reader.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../common/zomra_gauss_noise_diagonal.cpp
  SrtReader.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  common/GaussNoiseDiagonalTest.cpp
  params/SrtReaderTest.cpp)
