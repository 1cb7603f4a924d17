# Installs the build into a scratch prefix and checks that every file lands
# in its standard place. Run as: cmake -DBUILD=<dir> -DPREFIX=<dir> [-DGUI=ON] -P
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
  bin/tilora-cli
  share/applications/org.tilora.Tilora.desktop
  share/icons/hicolor/scalable/apps/org.tilora.Tilora.svg
  share/icons/hicolor/48x48/apps/org.tilora.Tilora.png
  share/icons/hicolor/256x256/apps/org.tilora.Tilora.png
  share/metainfo/org.tilora.tilora.metainfo.xml
  share/man/man1/tilora.1
  share/man/man1/tilora-cli.1
  share/doc/Tilora/LICENSE)
if(GUI)
  list(APPEND expected bin/tilora)
endif()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program tilora tilora-cli)
  if(EXISTS ${PREFIX}/bin/${program} AND NOT IS_DIRECTORY ${PREFIX}/bin/${program})
    execute_process(COMMAND test -x ${PREFIX}/bin/${program} RESULT_VARIABLE notExecutable)
    if(notExecutable)
      message(FATAL_ERROR "not executable: bin/${program}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
