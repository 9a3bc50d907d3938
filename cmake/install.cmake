# Installing lays out the program folder the way the build does (the program with its text table,
# its help page and, when the user has put one in the build's program folder, the player program),
# puts a launcher on the PATH and registers the program with the desktop's menus.
#
#   <prefix>/lib/orvane-creator/          the program folder
#   <prefix>/bin/orvane-creator           a link to the program (it finds its folder through the link)
#   <prefix>/share/applications/orvane-creator.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/orvane-creator.png

include(GNUInstallDirs)

set(ORVANE_PROGRAM_FOLDER lib/orvane-creator)
set(program_folder_in_build ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

install(TARGETS orvane-creator RUNTIME DESTINATION ${ORVANE_PROGRAM_FOLDER})
install(FILES ${program_folder_in_build}/StringTable.dat DESTINATION ${ORVANE_PROGRAM_FOLDER})
install(DIRECTORY ${program_folder_in_build}/help DESTINATION ${ORVANE_PROGRAM_FOLDER})
install(FILES ${program_folder_in_build}/autoexec.elf DESTINATION ${ORVANE_PROGRAM_FOLDER} OPTIONAL)

# A relative link, so the installed tree can be moved or staged with DESTDIR.
install(CODE [[
  set(bin_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bin_dir}")
  file(CREATE_LINK ../lib/orvane-creator/orvane-creator "${bin_dir}/orvane-creator" SYMBOLIC)
  message(STATUS "Installing: ${bin_dir}/orvane-creator -> ../lib/orvane-creator/orvane-creator")
]])

install(FILES ${CMAKE_SOURCE_DIR}/resources/orvane-creator.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
  install(FILES ${CMAKE_BINARY_DIR}/skin/icon_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orvane-creator.png)
endforeach()
