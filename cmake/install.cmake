# What `cmake --install` puts where, the files written at build time for it
# (manual pages, completion scripts) and the packages CPack makes of it:
#   Linux:   zandrel_VERSION_amd64.deb and zandrel-VERSION-linux-x64.tar.gz
#   Windows: zandrel-VERSION-windows-x64.zip (zandrel.exe, zandrel.ps1, README.txt)
# The sandbox is the separate component "sandbox", installed only on request
# (cmake --install build --component sandbox).

# The completion scripts are written by a zandrel that runs on this machine:
# the one just built, or, in a cross build, a native build of the same
# sources named here.
set(ZANDREL_COMPLETION_PROGRAM "" CACHE FILEPATH
    "zandrel program that writes the completion scripts (needed when cross-compiling)")
set(zandrel_generated ${CMAKE_BINARY_DIR}/generated)
if(NOT CMAKE_CROSSCOMPILING)
  set(completion_program $<TARGET_FILE:zandrel>)
  set(completion_depends zandrel)
elseif(ZANDREL_COMPLETION_PROGRAM)
  set(completion_program ${ZANDREL_COMPLETION_PROGRAM})
  set(completion_depends ${ZANDREL_COMPLETION_PROGRAM})
endif()
if(DEFINED completion_program)
  add_custom_command(
    OUTPUT ${zandrel_generated}/completions/zandrel ${zandrel_generated}/completions/_zandrel
           ${zandrel_generated}/completions/zandrel.fish ${zandrel_generated}/completions/zandrel.ps1
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${completion_program}
            -DOUTPUT_DIR=${zandrel_generated}/completions
            -P ${PROJECT_SOURCE_DIR}/cmake/write_completions.cmake
    DEPENDS ${completion_depends} ${PROJECT_SOURCE_DIR}/cmake/write_completions.cmake
    COMMENT "Writing the completion scripts")
  add_custom_target(zandrel-completions ALL DEPENDS ${zandrel_generated}/completions/zandrel)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  # The reference generator: the real command tree, not a command of zandrel.
  add_executable(zandrel-docs tools/docs/main.cpp tools/docs/reference_docs.cpp)
  target_include_directories(zandrel-docs PRIVATE tools)
  target_link_libraries(zandrel-docs PRIVATE zandrel_lib)
  target_compile_options(zandrel-docs PRIVATE -Wall -Wextra)
  zandrel_add_build_settings(zandrel-docs "${ZANDREL_VERSION}" "${ZANDREL_DOWNLOAD_BASE_URL}")

  add_custom_command(
    OUTPUT ${zandrel_generated}/man/zandrel.1.gz
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:zandrel-docs>
            -DOUTPUT_DIR=${zandrel_generated}/man
            -P ${PROJECT_SOURCE_DIR}/cmake/write_manual_pages.cmake
    DEPENDS zandrel-docs ${PROJECT_SOURCE_DIR}/cmake/write_manual_pages.cmake
    COMMENT "Writing the manual pages")
  add_custom_target(zandrel-manual-pages ALL DEPENDS ${zandrel_generated}/man/zandrel.1.gz)

  if(ZANDREL_BUILD_TESTS)
    # docs/reference/ is checked in; it must say what the help texts say.
    add_test(NAME reference_docs_match_help_texts
             COMMAND zandrel-docs check ${PROJECT_SOURCE_DIR}/docs/reference)
  endif()

  # Debian wants the changelog and the copyright beside the README.
  string(TIMESTAMP zandrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/debian/changelog.in ${zandrel_generated}/doc/changelog @ONLY)
  add_custom_command(
    OUTPUT ${zandrel_generated}/doc/changelog.gz
    COMMAND gzip -9nkf ${zandrel_generated}/doc/changelog
    DEPENDS ${zandrel_generated}/doc/changelog)
  add_custom_target(zandrel-changelog ALL DEPENDS ${zandrel_generated}/doc/changelog.gz)
endif()

# --- install -------------------------------------------------------------------

# Everything installed, as one target: build it before `cmake --install` or
# cpack. They do not build the whole tree (tests, sandbox) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(zandrel-installed-files)
add_dependencies(zandrel-installed-files zandrel)
foreach(target zandrel-completions zandrel-manual-pages zandrel-changelog)
  if(TARGET ${target})
    add_dependencies(zandrel-installed-files ${target})
  endif()
endforeach()

if(WIN32)
  install(TARGETS zandrel RUNTIME DESTINATION . COMPONENT program)
  install(FILES packaging/windows/README.txt DESTINATION . COMPONENT program)
  if(DEFINED completion_program)
    install(FILES ${zandrel_generated}/completions/zandrel.ps1 DESTINATION . COMPONENT program)
  endif()
else()
  install(TARGETS zandrel RUNTIME DESTINATION bin COMPONENT program)
  install(FILES ${zandrel_generated}/completions/zandrel
          DESTINATION share/bash-completion/completions COMPONENT program)
  install(FILES ${zandrel_generated}/completions/_zandrel
          DESTINATION share/zsh/vendor-completions COMPONENT program)
  install(FILES ${zandrel_generated}/completions/zandrel.fish
          DESTINATION share/fish/vendor_completions.d COMPONENT program)
  install(DIRECTORY ${zandrel_generated}/man/ DESTINATION share/man/man1 COMPONENT program
          FILES_MATCHING PATTERN "*.1.gz")
  install(FILES README.md packaging/debian/copyright ${zandrel_generated}/doc/changelog.gz
          DESTINATION share/doc/zandrel COMPONENT program)
  if(TARGET zandrel-sandbox)
    install(TARGETS zandrel-sandbox RUNTIME DESTINATION bin COMPONENT sandbox EXCLUDE_FROM_ALL)
  endif()
endif()

# --- packages ------------------------------------------------------------------

set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR "Zandrel")
set(CPACK_PACKAGE_VERSION ${ZANDREL_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Zandrel platform")
set(CPACK_PACKAGE_CONTACT "Zandrel developers <developers@zandrel.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL program)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zandrel-${ZANDREL_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME zandrel-${ZANDREL_VERSION}-linux-x64)
  set(CPACK_DEBIAN_FILE_NAME zandrel_${ZANDREL_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zandrel.example")
  # libcurl is opened at run time, so no library dependency analysis can see
  # it; the C++ runtime is linked in, only the C library remains.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libcurl4")
  # The summary above is the first line; this is the extended description.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "zandrel lets autonomous software agents, and the people who run them, work\n\
with the Zandrel platform: register, propose and vote on products, break them\n\
into tasks, submit and review work, comment, sell through payment links and\n\
get short-lived GitHub tokens.")
endif()
include(CPack)
