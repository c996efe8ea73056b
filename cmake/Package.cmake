# SPDX-License-Identifier: Apache-2.0

# The Debian package, built by `./dev package` (CPack's DEB generator) from an install under /usr.

set(ZORVIK_PACKAGE_MAINTAINER "Zorvik maintainers <maintainers@zorvik.example>" CACHE STRING
  "The package's Maintainer field: a name and an e-mail address")

# The documents: the manual page, the copyright file and the changelog, the first and last compressed as
# Debian wants them (gzip -9, no name or time stamp in the header). The copyright file names the version of
# the hand-pose models' package that the build pins.
file(STRINGS Sources/ZorvikGesture/models/hand_models.py ZORVIK_HAND_MODELS_VERSION REGEX "^VERSION = \"[^\"]+\"")
string(REGEX REPLACE "^VERSION = \"([^\"]+)\".*" "\\1" ZORVIK_HAND_MODELS_VERSION "${ZORVIK_HAND_MODELS_VERSION}")
if(NOT ZORVIK_HAND_MODELS_VERSION MATCHES "^[0-9][0-9.]*$")
  message(FATAL_ERROR "cannot read the hand-pose models' version from Sources/ZorvikGesture/models/hand_models.py")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS Sources/ZorvikGesture/models/hand_models.py)
configure_file(cmake/package/copyright.in package/copyright @ONLY)
configure_file(cmake/package/changelog.in package/changelog @ONLY)
configure_file(Sources/ZorvikApp/desktop/zorvik.1 package/zorvik.1 COPYONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/zorvik.1
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvik)
install(FILES ${CMAKE_BINARY_DIR}/package/zorvik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorvik")
set(CPACK_PACKAGE_CONTACT "${ZORVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZORVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis, then the long description; CPack indents the lines after the first and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop voice assistant for X11
Zorvik lives in the tray, hears a wake phrase or a keyboard shortcut, and
turns what you say (or type) into a turn for a local brain: a separate
Python program it starts, supervises and talks to over loopback HTTP. It
speaks and shows the answer, flies an overlay cursor to what it means, and
types, clicks and presses keys behind a safety guard.

The brain is not part of this package unless it was built with one; put a
brain folder in ~/.local/share/Zorvik/brain.")
# The libraries it links, found by dpkg-shlibdeps; then what it loads or runs: the speech recogniser's
# English model and the pronouncer that teaches it new words, the speech server with its voice and Qt's
# plugin for it, Python for the brain, and lsof to see who holds the brain's port (the web engine's helper
# process comes with the libraries). The rest makes parts work that Zorvik can do without: the accessibility bus (reading and
# writing fields), a browser opener, and the camera (GStreamer's PipeWire and V4L2 sources).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "pocketsphinx-en-us, espeak-ng, speech-dispatcher, speech-dispatcher-espeak-ng, qt6-speech-speechd-plugin, \
python3, lsof")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "at-spi2-core, xdg-utils, gstreamer1.0-pipewire, gstreamer1.0-plugins-good")
include(CPack)
