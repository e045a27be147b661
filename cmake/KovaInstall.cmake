# What `cmake --install` lays out under the prefix, and the Debian package CPack makes of it.
# Everything generated here (icons, man pages, completion, the demo title) is made at build time
# in the build folder, so an install only copies.

include(GNUInstallDirs)

set(KOVA_DATA ${PROJECT_SOURCE_DIR}/data)
set(KOVA_GENERATED ${PROJECT_BINARY_DIR}/install-data)
# The Debian revision of the package made from this version.
set(KOVA_DEB_RELEASE 1)

# The Debian changelog's latest entry must be this version's; the AppStream release takes its
# date from there, so the version and its date are each written in one place.
set(kova_months_of_year Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
file(STRINGS ${KOVA_DATA}/debian/changelog kova_changelog)
list(GET kova_changelog 0 kova_changelog_head)
if(NOT kova_changelog_head MATCHES "^kova \\(${PROJECT_VERSION}-${KOVA_DEB_RELEASE}\\) ")
  message(FATAL_ERROR "data/debian/changelog: its first entry is not kova "
                      "(${PROJECT_VERSION}-${KOVA_DEB_RELEASE}): ${kova_changelog_head}")
endif()
foreach(line IN LISTS kova_changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND kova_months_of_year ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    string(LENGTH ${day} digits)
    if(digits EQUAL 1)
      set(day 0${day})
    endif()
    if(month LESS 10)
      set(month 0${month})
    endif()
    set(KOVA_RELEASE_DATE ${year}-${month}-${day})
    break()
  endif()
endforeach()
configure_file(${KOVA_DATA}/org.kova.Kova.metainfo.xml.in
               ${KOVA_GENERATED}/org.kova.Kova.metainfo.xml @ONLY)

# Icons at every size from the one drawing.
set(kova_icon_sizes 16 22 24 32 48 64 128 256 512)
set(kova_icons)
foreach(size IN LISTS kova_icon_sizes)
  list(APPEND kova_icons ${KOVA_GENERATED}/icons/${size}x${size}/apps/kova.png)
endforeach()
add_custom_command(
  OUTPUT ${kova_icons}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-icons ${KOVA_DATA}/kova.svg ${KOVA_GENERATED}/icons
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icons ${KOVA_DATA}/kova.svg
  COMMENT "Rendering the icon sizes")

# Man pages and the changelog compressed as Debian keeps them; -n leaves the time out, so the
# same page gives the same bytes.
function(kova_gzip source out)
  get_filename_component(folder ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND gzip -9n < ${source} > ${out}
    DEPENDS ${source})
endfunction()
file(GLOB kova_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(kova_man_pages)
foreach(source IN LISTS kova_man_sources)
  get_filename_component(name ${source} NAME)
  kova_gzip(${source} ${KOVA_GENERATED}/man/${name}.gz)
  list(APPEND kova_man_pages ${KOVA_GENERATED}/man/${name}.gz)
endforeach()
kova_gzip(${KOVA_DATA}/debian/changelog ${KOVA_GENERATED}/changelog.Debian.gz)

# Completion made from the program's own help. The sanitizer build's leak check has nothing to
# do with listing options.
add_custom_command(
  OUTPUT ${KOVA_GENERATED}/completion/kova.bash ${KOVA_GENERATED}/completion/_kova
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${PROJECT_SOURCE_DIR}/scripts/make-completions $<TARGET_FILE:kova>
          ${KOVA_GENERATED}/completion
  DEPENDS kova ${PROJECT_SOURCE_DIR}/scripts/make-completions
  COMMENT "Writing bash and zsh completion from kova's help")

# The demo title, built as an author builds a title.
file(GLOB_RECURSE kova_demo_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/*)
add_custom_command(
  OUTPUT ${KOVA_GENERATED}/demo/game.dat ${KOVA_GENERATED}/demo/install.dat
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:kova> build ${PROJECT_SOURCE_DIR}/demo -o ${KOVA_GENERATED}/demo
  DEPENDS kova ${kova_demo_sources}
  COMMENT "Building the demo title")

add_custom_target(kova_install_data ALL
  DEPENDS ${kova_icons} ${kova_man_pages} ${KOVA_GENERATED}/changelog.Debian.gz
          ${KOVA_GENERATED}/completion/kova.bash ${KOVA_GENERATED}/demo/game.dat)

# Debian's zsh reads packaged completion from vendor-completions; under any other prefix zsh
# looks in site-functions.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(kova_zsh_completion share/zsh/vendor-completions)
else()
  set(kova_zsh_completion share/zsh/site-functions)
endif()

install(TARGETS kova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kova_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KOVA_DATA}/org.kova.Kova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KOVA_GENERATED}/org.kova.Kova.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KOVA_DATA}/kova.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME kova.xml)
install(DIRECTORY ${KOVA_GENERATED}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${KOVA_DATA}/kova.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${KOVA_GENERATED}/completion/kova.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kova)
install(FILES ${KOVA_GENERATED}/completion/_kova DESTINATION ${kova_zsh_completion})
file(GLOB kova_guides ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${kova_guides} ${KOVA_DATA}/debian/copyright
              ${KOVA_GENERATED}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${KOVA_GENERATED}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kova/demo)

# The Debian package: `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kova developers <kova@kova.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual-novel player and authoring tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kova plays visual-novel titles natively: novel text typed out page by page, pictures,\n"
  "animations, films, screen transitions and effects, sounds and MIDI music, choices,\n"
  "saves and a text history. It also packs, unpacks, compiles and decompiles title data\n"
  "and builds a title into a single program that plays it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOVA_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from what the program links; the faces and the General MIDI soundfont it
# finds at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont, fonts-ipafont-gothic, fonts-ipafont-mincho")
include(CPack)
