# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the Linux
# tarball holds every component in one archive, where the Debian generator
# makes one package per component.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
