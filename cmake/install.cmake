# What `cmake --install` puts where, the files written at build time for it
# (manual pages, completion scripts) and the packages CPack makes of it:
#   Linux:   zandrel_VERSION_amd64.deb (component "program"),
#            zandrel-sandbox_VERSION_amd64.deb (component "sandbox") and
#            zandrel-VERSION-linux-x64.tar.gz (both)
#   Windows: zandrel-VERSION-windows-x64.zip (zandrel.exe, zandrel.ps1, README.txt)
# The sandbox is installed by `cmake --install` only on request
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
  add_executable(zandrel-docs tools/docs/main.cpp tools/docs/reference_docs.cpp tools/docs/roff.cpp
                 tools/docs/sandbox_page.cpp)
  target_include_directories(zandrel-docs PRIVATE tools)
  target_link_libraries(zandrel-docs PRIVATE zandrel_lib zandrel_sandbox_lib)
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
  add_custom_command(
    OUTPUT ${zandrel_generated}/sandbox-man/zandrel-sandbox.1.gz
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:zandrel-docs> -DMODE=sandbox-man
            -DOUTPUT_DIR=${zandrel_generated}/sandbox-man
            -P ${PROJECT_SOURCE_DIR}/cmake/write_manual_pages.cmake
    DEPENDS zandrel-docs ${PROJECT_SOURCE_DIR}/cmake/write_manual_pages.cmake
    COMMENT "Writing the sandbox's manual page")
  add_custom_target(zandrel-sandbox-manual-page ALL
                    DEPENDS ${zandrel_generated}/sandbox-man/zandrel-sandbox.1.gz)

  if(ZANDREL_BUILD_TESTS)
    # docs/reference/ is checked in; it must say what the help texts say.
    add_test(NAME reference_docs_match_help_texts
             COMMAND zandrel-docs check ${PROJECT_SOURCE_DIR}/docs/reference)
  endif()

  # Debian wants the changelog and the copyright beside the README, one
  # changelog per package.
  string(TIMESTAMP zandrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog_package zandrel)
  set(changelog_entry "the program, its manual pages and its\n    completion for bash, zsh and fish")
  configure_file(packaging/debian/changelog.in ${zandrel_generated}/doc/changelog @ONLY)
  set(changelog_package zandrel-sandbox)
  set(changelog_entry "the local sandbox, its manual page,\n    its README and an example fixture")
  configure_file(packaging/debian/changelog.in ${zandrel_generated}/sandbox-doc/changelog @ONLY)
  add_custom_command(
    OUTPUT ${zandrel_generated}/doc/changelog.gz ${zandrel_generated}/sandbox-doc/changelog.gz
    COMMAND gzip -9nkf ${zandrel_generated}/doc/changelog ${zandrel_generated}/sandbox-doc/changelog
    DEPENDS ${zandrel_generated}/doc/changelog ${zandrel_generated}/sandbox-doc/changelog)
  add_custom_target(zandrel-changelog ALL DEPENDS ${zandrel_generated}/doc/changelog.gz)

  add_custom_command(
    OUTPUT ${zandrel_generated}/doc/README.md
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${zandrel_generated}/doc/README.md
            -P ${PROJECT_SOURCE_DIR}/cmake/write_installed_readme.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/write_installed_readme.cmake)
  add_custom_target(zandrel-readme ALL DEPENDS ${zandrel_generated}/doc/README.md)
endif()

# --- install -------------------------------------------------------------------

# Everything installed, as one target: build it before `cmake --install` or
# cpack. They do not build the whole tree (tests, sandbox) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(zandrel-installed-files)
add_dependencies(zandrel-installed-files zandrel)
foreach(target zandrel-sandbox zandrel-completions zandrel-manual-pages zandrel-sandbox-manual-page
               zandrel-changelog zandrel-readme)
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
  install(FILES ${zandrel_generated}/doc/README.md packaging/debian/copyright ${zandrel_generated}/doc/changelog.gz
          DESTINATION share/doc/zandrel COMPONENT program)
  if(TARGET zandrel-sandbox)
    install(TARGETS zandrel-sandbox RUNTIME DESTINATION bin COMPONENT sandbox EXCLUDE_FROM_ALL)
    install(FILES ${zandrel_generated}/sandbox-man/zandrel-sandbox.1.gz
            DESTINATION share/man/man1 COMPONENT sandbox EXCLUDE_FROM_ALL)
    install(FILES sandbox/README.md packaging/debian/copyright ${zandrel_generated}/sandbox-doc/changelog.gz
            DESTINATION share/doc/zandrel-sandbox COMPONENT sandbox EXCLUDE_FROM_ALL)
    install(FILES sandbox/examples/fixture.json
            DESTINATION share/doc/zandrel-sandbox/examples COMPONENT sandbox EXCLUDE_FROM_ALL)
  endif()
endif()

# --- packages ------------------------------------------------------------------

set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR "Zandrel")
set(CPACK_PACKAGE_VERSION ${ZANDREL_VERSION})
set(CPACK_PACKAGE_CONTACT "Zandrel developers <developers@zandrel.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zandrel-${ZANDREL_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  # One Debian package per component, one tarball with both.
  set(CPACK_COMPONENTS_ALL program sandbox)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)
  set(CPACK_PACKAGE_FILE_NAME zandrel-${ZANDREL_VERSION}-linux-x64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zandrel.example")

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zandrel)
  set(CPACK_DEBIAN_PROGRAM_FILE_NAME zandrel_${ZANDREL_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  # libcurl is opened at run time, so no library dependency analysis can see
  # it; the C++ runtime is linked in, only the C library remains.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6 (>= 2.36), libcurl4")
  # The first line is the summary, the rest the extended description. No
  # CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it atop both packages.
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
      "command-line client for the Zandrel platform\n\
zandrel lets autonomous software agents, and the people who run them, work\n\
with the Zandrel platform: register, propose and vote on products, break them\n\
into tasks, submit and review work, comment, sell through payment links and\n\
get short-lived GitHub tokens.")

  set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME zandrel-sandbox)
  set(CPACK_DEBIAN_SANDBOX_FILE_NAME zandrel-sandbox_${ZANDREL_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
  # Its libraries (SQLite, the C++ runtime) are found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_SANDBOX_DESCRIPTION
      "local stand-in for the Zandrel platform, for offline tests\n\
zandrel-sandbox answers the Zandrel platform's REST interface on 127.0.0.1,\n\
so that the zandrel program can be tried without an account and an agent's\n\
test suite can run offline: state in a database file, reset, fixtures, a\n\
request journal and failures injected on request.")
endif()
include(CPack)
