# Installation and packaging, from one place, by target name.
#
# `cmake --install build --prefix PREFIX` installs the host folder as one unit under
# PREFIX/lib/varnek/ (every binary keeps its run path of $ORIGIN, so the folder needs no
# launcher or library path), PREFIX/bin/varnek as a relative link to the host, the desktop entry,
# the AppStream metadata and the icon. `cpack -G DEB` in the build folder builds a .deb of the
# same tree under /usr, with its dependencies computed by dpkg-shlibdeps.
#
# A program of the host folder built elsewhere installs itself into VARNEK_INSTALL_HOST_DIR.

include(GNUInstallDirs)
set(VARNEK_INSTALL_HOST_DIR "lib/varnek" CACHE STRING
    "Folder of the installed host folder, relative to the install prefix")

# Every binary of the host folder. The list names targets; those not built (a narrowed
# VARNEK_SUBSYSTEMS) are left out.
set(varnek_host_targets
    varnek-host varnek-host-demo Varnek varnek-platform varnek-skin QorAVTool AVPlayer MMWaveEditX
    varnek-regsvr)
foreach(t ${varnek_host_targets})
  if(TARGET ${t})
    install(TARGETS ${t}
      RUNTIME DESTINATION ${VARNEK_INSTALL_HOST_DIR}
      LIBRARY DESTINATION ${VARNEK_INSTALL_HOST_DIR})
  endif()
endforeach()

# The data of the host folder, generated into the build's host folder: the language file, the
# artwork, the icon and the skin.
install(DIRECTORY ${VARNEK_HOST_DIR}/lang ${VARNEK_HOST_DIR}/Images
  DESTINATION ${VARNEK_INSTALL_HOST_DIR}
  OPTIONAL
  FILES_MATCHING PATTERN "*.ini" PATTERN "*.png" PATTERN "*.svg" PATTERN "*.qss")

# PREFIX/bin/varnek. A relative link keeps the tree relocatable (a package unpacked into another
# root, a moved prefix); the host and the plug-in find their folder through /proc/self/exe, which
# names the real file.
if(TARGET varnek-host)
  file(RELATIVE_PATH varnek_bin_to_host
    /${CMAKE_INSTALL_BINDIR} /${VARNEK_INSTALL_HOST_DIR}/varnek-host)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/varnek\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    message(STATUS \"Installing: \${link} -> ${varnek_bin_to_host}\")
    file(CREATE_LINK \"${varnek_bin_to_host}\" \"\${link}\" SYMBOLIC)")
endif()

# The desktop: entry, metadata, icon theme.
set(varnek_desktop_dir ${PROJECT_SOURCE_DIR}/data/desktop)
install(FILES ${varnek_desktop_dir}/varnek.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${varnek_desktop_dir}/org.varnek.Varnek.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET varnek-artwork)
  install(DIRECTORY ${VARNEK_HOST_DIR}/Images/Icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# The manual pages, the changelog and the copyright file (data/CMakeLists.txt compresses them).
if(TARGET varnek-package-doc)
  set(varnek_doc_dir ${CMAKE_BINARY_DIR}/package-doc)
  install(FILES ${varnek_doc_dir}/varnek.1.gz ${varnek_doc_dir}/varnek-cut.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${varnek_doc_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnek)
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME varnek)
set(CPACK_PACKAGE_VENDOR "Varnek")
set(CPACK_PACKAGE_CONTACT "Varnek maintainers <maintainers@varnek.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless audio cutter")
# Lines of at most 80 characters; CPack indents them as the control file wants.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Varnek cuts a range out of an audio file, or out of the audio of a video\n"
  "file, and writes it to a new file of the same kind, copying the audio as it\n"
  "is. It shows the source's waveform, lets the range be picked with two\n"
  "markers or typed times, and plays it before cutting. varnek-cut does the\n"
  "same from scripts, for one range or a list of them.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The host folder's own libraries are found where the build put them; dpkg-shlibdeps then
# leaves them out of the dependencies, since the package itself carries them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VARNEK_HOST_DIR})
# Used at run time rather than linked. The pages' texts are Chinese: without a CJK font every
# label is drawn as boxes, so one is a dependency. Recommended: the file manager opener and
# Qt's Wayland platform (without it, Qt runs through XWayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
# CPack calls ldconfig from postinst and postrm for any library under /usr/lib/*/, the private
# ones of /usr/lib/varnek too, which the dynamic linker's cache never lists (they are found
# through $ORIGIN). The package is rebuilt without those two scripts.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebWithoutLdconfig.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
