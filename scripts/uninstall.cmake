# Removes the files listed in the manifest that the last install wrote, then
# the package's own configuration directories if that left them empty.
# The manifest holds the paths under the prefix; DESTDIR, when the install
# was staged, is put in front of each as it was for the install.
# Usage: cmake -DMANIFEST=build/install_manifest.txt [-DDESTDIR=dir]
#        [-DRECORDED_DESTDIR=build/install_destdir.txt] -P scripts/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest (${MANIFEST}); nothing was installed from this build")
endif()
# An install made by make records its DESTDIR; uninstall removes from there
# and refuses another one, so a staged install never takes a real one along.
if(RECORDED_DESTDIR AND EXISTS "${RECORDED_DESTDIR}")
  file(READ "${RECORDED_DESTDIR}" recorded)
  if(DESTDIR AND NOT DESTDIR STREQUAL recorded)
    message(FATAL_ERROR "uninstall: the last install went to DESTDIR=\"${recorded}\", not \"${DESTDIR}\"")
  endif()
  set(DESTDIR "${recorded}")
endif()
file(STRINGS "${MANIFEST}" files)
set(dirs)
foreach(f ${files})
  set(f "${DESTDIR}${f}")
  if(IS_SYMLINK "${f}" OR EXISTS "${f}")
    message(STATUS "Removing: ${f}")
    file(REMOVE "${f}")
  endif()
  if(f MATCHES "^(.*/share/zxorv)/configs/[^/]+$")
    list(APPEND dirs "${CMAKE_MATCH_1}/configs" "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dirs)
foreach(d ${dirs})
  if(IS_DIRECTORY "${d}")
    # rmdir leaves a directory that still holds anything.
    execute_process(COMMAND rmdir "${d}" ERROR_QUIET)
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
if(RECORDED_DESTDIR)
  file(REMOVE "${RECORDED_DESTDIR}")
endif()
