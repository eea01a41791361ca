# Calibration uncertainties: the covariance data file, the sigma and
# ellipsoid views of it and the ellipse magnification of the report figures.
# Ceres provides the dual numbers of the rotation Jacobian (in .cpp only).
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_calibration_covariance_data.cpp
  ../init/zomra_calibration_uncertainties.cpp
  ../init/zomra_uncertainty_scaling_factor.cpp)
list(APPEND ZOMRA_PARAMS_PRIVATE_DEPS Ceres::ceres)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/CovarianceTest.cpp
  init/UncertaintyReportTest.cpp
  init/UncertaintyScalingTest.cpp)
