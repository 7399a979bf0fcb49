# Removes what `make install` with the same PREFIX and DESTDIR puts there:
# the programs, the configurations and the manual pages (the lists come
# from the source tree, as the install's do), then the package's own
# configuration directories if that left them empty. Says so when none of
# it is there.
# Usage: cmake -DPREFIX=/usr/local [-DDESTDIR=dir] -DSOURCE=checkout
#        -DPROGRAMS="zxorv;rlg;..." -P scripts/uninstall.cmake
if(NOT PREFIX OR NOT SOURCE OR NOT PROGRAMS)
  message(FATAL_ERROR "uninstall: PREFIX, SOURCE and PROGRAMS must be given")
endif()
if(NOT DEFINED DESTDIR)
  set(DESTDIR "$ENV{DESTDIR}")  # as `cmake --install` takes it
endif()
set(root "${DESTDIR}${PREFIX}")
string(REGEX REPLACE "/+$" "" root "${root}")
set(files)
foreach(p ${PROGRAMS})
  list(APPEND files "${root}/bin/${p}")
endforeach()
file(GLOB configs RELATIVE "${SOURCE}/configs" "${SOURCE}/configs/*.cfg")
foreach(c ${configs})
  list(APPEND files "${root}/share/zxorv/configs/${c}")
endforeach()
file(GLOB pages RELATIVE "${SOURCE}/man" "${SOURCE}/man/*.1")
foreach(m ${pages})
  list(APPEND files "${root}/share/man/man1/${m}")
endforeach()
set(removed 0)
foreach(f ${files})
  if(IS_SYMLINK "${f}" OR EXISTS "${f}")
    message(STATUS "Removing: ${f}")
    file(REMOVE "${f}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
foreach(d "${root}/share/zxorv/configs" "${root}/share/zxorv")
  if(IS_DIRECTORY "${d}")
    # rmdir leaves a directory that still holds anything.
    execute_process(COMMAND rmdir "${d}" ERROR_QUIET)
  endif()
endforeach()
if(removed EQUAL 0)
  message(STATUS "uninstall: nothing of an install under ${root}")
endif()
