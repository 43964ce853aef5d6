# The Debian package: `cpack -G DEB` in a tree whose programs are built (see
# README; cpack itself builds nothing).
#
# Programs, the player library and clipsender live together in lib/trivex,
# because each program finds its partners in the folder of its own resolved
# executable (/proc/self/exe); bin holds relative links to the programs a user
# starts, which resolve to that folder.
if(NOT TRIVEX_BUILD_GUI)
  return()
endif()

set(trivex_libdir lib/trivex)
install(TARGETS trivex-viewer tailcam clipsender trivex-export
  RUNTIME DESTINATION ${trivex_libdir})
install(TARGETS trivex-mfplayer LIBRARY DESTINATION ${trivex_libdir})

set(trivex_links ${PROJECT_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${trivex_links})
foreach(program trivex-viewer tailcam trivex-export)
  file(CREATE_LINK ../${trivex_libdir}/${program} ${trivex_links}/${program} SYMBOLIC)
  install(FILES ${trivex_links}/${program} DESTINATION bin)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/trivex-viewer.desktop DESTINATION share/applications)
# The window icon as skin-gen draws it for the skin (256 x 256 PNG), made
# while building the viewer.
install(FILES ${PROJECT_BINARY_DIR}/skin/ICON_263.png
  DESTINATION share/icons/hicolor/256x256/apps RENAME trivex-viewer.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trivex-viewer)
set(CPACK_PACKAGE_VENDOR "Trivex")
set(CPACK_PACKAGE_CONTACT "Trivex viewer maintainers <trivex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for car dashboard-camera recordings")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Lists a camera's clips and plays them with sound, the car on a map, a speedometer,\n"
  "position and altitude readouts and a G-sensor graph; the rear camera's clip plays\n"
  "in step in a second window. Includes trivex-export for GPS tracks and G-sensor events.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Libraries the binaries link come from dpkg-shlibdeps (dpkg-dev); the rest
# are what the programs load or serve at run time: the Qt X11 platform
# plugin, the web engine's helper process, jQuery and Leaflet for the map
# pages, the serif font of the skin and the software GL driver.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6webenginecore6-bin, libjs-jquery, libjs-leaflet, fonts-liberation, libgl1-mesa-dri")
# Japanese captions need a Japanese font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
include(CPack)
