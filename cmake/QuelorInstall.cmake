# What `cmake --install build --prefix <prefix>` installs, and the Debian package CPack makes of it
# (`cd build && cpack -G DEB`). The layout is the one the programs look for from where they run:
#   bin/quelor                                  the application
#   lib/quelor/<helper>, lib/quelor/quelor-audiohost
#                                               the helper service and the audio host (beside each other)
#   lib/quelor/PlugIns/QuelorVirtualAudioDevice.driver/
#                                               the plug-in bundle the helper installs for each user
#   share/quelor/                               the resources (../share/quelor from the program):
#                                               install/ (the stock voices), resources/, quelor.png
#   share/applications/quelor.desktop           the desktop entry (Exec: the installed program)
#   share/icons/hicolor/<size>/apps/quelor.png, share/icons/hicolor/scalable/apps/quelor.svg
#   share/metainfo/com.tolviksoftware.Quelor.metainfo.xml
#   share/man/man1/quelor.1
# Everything installed is listed in build/install_manifest.txt, which is what README's removal of
# a prefix installation reads.
set(QUELOR_LIBEXEC lib/quelor)

install(TARGETS quelor RUNTIME DESTINATION bin)
install(TARGETS com.tolviksoftware.Quelor.RizAdovav quelor-audiohost RUNTIME DESTINATION ${QUELOR_LIBEXEC})
set(QUELOR_INSTALLED_BUNDLE ${QUELOR_LIBEXEC}/PlugIns/QuelorVirtualAudioDevice.driver/Contents)
install(TARGETS QuelorVirtualAudioDevice LIBRARY DESTINATION ${QUELOR_INSTALLED_BUNDLE}/Linux)
install(FILES ${CMAKE_BINARY_DIR}/QuelorVirtualAudioDevice.driver/Contents/Info.plist
        DESTINATION ${QUELOR_INSTALLED_BUNDLE})
install(FILES ${CMAKE_BINARY_DIR}/QuelorVirtualAudioDevice.driver/Contents/Resources/DeviceIcon.icns
        DESTINATION ${QUELOR_INSTALLED_BUNDLE}/Resources)

# The resources: the stock voices the build made, the pictures (not the scripts that drew them).
install(DIRECTORY ${CMAKE_BINARY_DIR}/data/install/ DESTINATION share/quelor/install
        PATTERN ".*" EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/resources/ DESTINATION share/quelor/resources
        PATTERN "*.py" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/data/quelor.png DESTINATION share/quelor)

# The desktop's files.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/quelor.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quelor.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/com.tolviksoftware.Quelor.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/quelor.1 DESTINATION share/man/man1)
# The desktop entry names the installed program, so it is written when the prefix is known: at
# install time (a prefix given to `cmake --install`, or the package's /usr).
install(CODE "
  set(quelor_exe \"\${CMAKE_INSTALL_PREFIX}/bin/quelor\")
  if(quelor_exe MATCHES \"[\\\"`$\\\\%]\")
    message(FATAL_ERROR \"Quelor's desktop entry cannot name a program in \${CMAKE_INSTALL_PREFIX}\")
  endif()
  if(quelor_exe MATCHES \" \")
    set(quelor_exe \"\\\"\${quelor_exe}\\\"\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/data/quelor.desktop\" quelor_entry)
  string(REPLACE \"Exec=quelor \" \"Exec=\${quelor_exe} \" quelor_entry \"\${quelor_entry}\")
  # One staging folder per destination, so installations into two places at once keep their own.
  string(MD5 quelor_staging \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(quelor_staging \"${CMAKE_BINARY_DIR}/data/applications/\${quelor_staging}\")
  file(WRITE \"\${quelor_staging}/quelor.desktop\" \"\${quelor_entry}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
       FILES \"\${quelor_staging}/quelor.desktop\")
")

# The Debian package: `cpack -G DEB` in the build folder. Its dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME quelor)
set(CPACK_PACKAGE_VENDOR "Tolvik Software")
set(CPACK_PACKAGE_VERSION 10.00)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time voice changer with a virtual microphone")
set(CPACK_PACKAGE_DESCRIPTION "Quelor takes your microphone, runs it through a voice's chain of effects and
publishes the result as the virtual microphone \"Quelor Virtual Device\" for any chat,
conferencing or recording program. It also records, processes audio files, speaks text
through a voice and has an effect-chain editor.")
set(CPACK_PACKAGE_CONTACT "Tolvik Software <support@tolviksoftware.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The programs without their debugging information (the build tree keeps it).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plug-in's shared object is loaded by the audio host, not linked: its private search path is
# its own folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/QuelorVirtualAudioDevice.driver/Contents/Linux)
# What the programs run rather than link: the desktop's address opener, and RealtimeKit for the
# audio threads' priority.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, rtkit")
# Loaded at run time rather than linked: the MP3 encoder.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmp3lame0")
include(CPack)
