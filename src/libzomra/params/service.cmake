# The parameter service: the open project, project loading and the merge list.
# zomra_params runs no automatic moc, so the service's QObject header is
# passed through moc here.
qt5_wrap_cpp(ZOMRA_PARAMS_SOURCES ../services/param_service.h)
list(APPEND ZOMRA_PARAMS_SOURCES
  ../services/param_service.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  services/ParamServiceTest.cpp)
