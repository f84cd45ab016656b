# `cpack -G DEB` in the build folder makes the Debian package. Its
# dependencies are found by dpkg-shlibdeps from what the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaldra-morvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kaldra")
set(CPACK_PACKAGE_CONTACT "Kaldra client developers <client@kaldra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KaldraMorvik plugin update client")
set(CPACK_PACKAGE_DESCRIPTION "Keeps the add-ons of the game Kaldra up to date: MorvikCj with a \
window, morvikcj for terminals and scripts, and the maker's publish and refserver.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a CJK font; the latency probe runs ping; links open
# through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, iputils-ping, xdg-utils")
include(CPack)
