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

# Every folder the files below go to, the program folder first.
set(install_folders ${ORVANE_PROGRAM_FOLDER} bin ${CMAKE_INSTALL_DATADIR}/applications)
set(icon_sizes 16 32 48 256)
foreach(size IN LISTS icon_sizes)
  list(APPEND install_folders ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The folders an install makes get their mode from the installing user's umask, whatever mode
# CMake is told to give them: under umask 077 a `sudo cmake --install` would leave folders only
# root may enter, and a program no one else can start. So the folders still missing are noted
# before anything is installed, and they are opened to every user (0755) once all is in place;
# the program folder, which is the program's own, always is. Folders that were there are left
# as they are.
install(CODE "set(orvane_install_folders \"${install_folders}\")")
install(CODE [[
  set(orvane_made_folders)
  foreach(folder IN LISTS orvane_install_folders)
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT EXISTS "${path}")
      list(FIND orvane_made_folders "${path}" noted)
      if(NOT noted EQUAL -1)
        break()
      endif()
      list(APPEND orvane_made_folders "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(GET orvane_install_folders 0 program_folder)
  list(APPEND orvane_made_folders "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program_folder}")
]])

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
foreach(size IN LISTS icon_sizes)
  install(FILES ${CMAKE_BINARY_DIR}/skin/icon_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME orvane-creator.png)
endforeach()

install(CODE [[
  list(REMOVE_DUPLICATES orvane_made_folders)
  file(CHMOD ${orvane_made_folders}
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
]])
