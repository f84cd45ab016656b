# What `cmake --install` puts where Debian expects it: the two front ends and
# the maker's tools in bin, the desktop entry, icons, AppStream data, man
# pages and bash completion under share.
include(GNUInstallDirs)

set(KALDRA_APP_ID org.kaldra.MorvikCj)
set(KALDRA_SHARE_NAME kaldra-morvik)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

# The maker's InstallSet.ini for this deployment, shipped in
# share/kaldra-morvik/ when given; an administrator's copy in
# /etc/kaldra-morvik/ takes its place.
set(KALDRA_INSTALL_SET "" CACHE FILEPATH "InstallSet.ini to ship with the installation")

set(programs morvikcj publish refserver)
if(TARGET MorvikCj)
  list(APPEND programs MorvikCj)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KALDRA_INSTALL_SET)
  install(FILES ${KALDRA_INSTALL_SET} RENAME InstallSet.ini
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${KALDRA_SHARE_NAME})
endif()

# Man pages, compressed as Debian ships them (-n: no name or time inside, so
# the bytes do not change from build to build).
find_program(GZIP gzip REQUIRED)
set(man_pages morvikcj.1 publish.1 refserver.1)
if(TARGET MorvikCj)
  list(APPEND man_pages MorvikCj.1)
endif()
set(man_outputs)
foreach(page IN LISTS man_pages)
  add_custom_command(OUTPUT ${generated}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
    COMMAND ${GZIP} -9nc ${packaging}/man/${page} > ${generated}/man/${page}.gz
    DEPENDS ${packaging}/man/${page} VERBATIM)
  list(APPEND man_outputs ${generated}/man/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${packaging}/completion/morvikcj
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(TARGET MorvikCj)
  install(FILES ${packaging}/${KALDRA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${packaging}/${KALDRA_APP_ID}.metainfo.xml.in
                 ${generated}/${KALDRA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated}/${KALDRA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The program icon: the drawing itself as the scalable one, PNGs rendered
  # from it at the theme's usual sizes.
  set(icon_svg ${CMAKE_SOURCE_DIR}/src/controls/pictures/app-icon.svg)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(icon_outputs)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${generated}/icons/${size}x${size}/${KALDRA_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
      DEPENDS ${icon_svg} VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(app_icons ALL DEPENDS ${icon_outputs})
  install(FILES ${icon_svg} RENAME ${KALDRA_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
