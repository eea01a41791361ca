# Processing-option templates, applying them, and the XML schemas of project
# files and templates (compiled in as Qt resources under ":/zomra/xsd").
qt5_add_resources(_zomra_xsd_resources xsd/xsd.qrc)
list(APPEND ZOMRA_PARAMS_SOURCES
  Template.cpp
  TemplateApply.cpp
  TemplateSchemas.cpp
  ${_zomra_xsd_resources})
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/TemplateTest.cpp
  params/TemplateApplyTest.cpp
  params/TemplateSchemaTest.cpp)
