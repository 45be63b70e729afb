# Size options of the Windows build; included by the top folder before any
# target of the project is defined. The setup program is copied into every
# setup that the builder makes, so its size counts in every download; the
# same holds for the other Windows GUI programs (the uninstaller). Every
# target of the cross build is compiled for size; the GUI programs are also
# linked for size. The native tools and tests keep their options.
if(NOT MINGW)
  return()
endif()

# Each function and datum in a section of its own, so that the linker can
# leave out whatever no program calls.
add_compile_options(-Os -ffunction-sections -fdata-sections)

# The code that every installed byte passes through stays compiled for
# speed: the cipher, the deciphering stream, the decoder and the digests of
# the signature stage (zlib and libdeflate bring their own options).
# Included from the top folder, where the core library is defined.
set_source_files_properties(
  crypt/ovStream.cpp crypt/ovSHA256.cpp storage/ovZStream.cpp package/sxDecode.cpp
  PROPERTIES COMPILE_OPTIONS -O2)
# The cipher's interleaved rounds are scheduled well only at -O3 on i686:
# 474 MB/s against 350 at -O2, deciphering under Wine on one core.
set_source_files_properties(storage/ovBlowFish.cpp PROPERTIES COMPILE_OPTIONS -O3)

# The GUI programs (WIN32_EXECUTABLE): unused sections dropped, no symbols,
# and the terminate handler that prints the demangled type of an uncaught
# exception (which pulls in the whole demangler) replaced by plain abort:
# the programs catch everything they throw, and nobody reads their stderr.
set(_gui "$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>")
add_link_options(
  "$<${_gui}:LINKER:--gc-sections>"
  "$<${_gui}:-s>"
  "$<${_gui}:LINKER:--defsym=__ZN9__gnu_cxx27__verbose_terminate_handlerEv=_abort>")
unset(_gui)

# A map of every GUI program's link in its build folder (NAME.exe.map), for
# bench/size_map.py: where the bytes go. (Leaving out the unwind tables of
# unused functions would save about a tenth more, but GNU ld for PE offers
# no safe way: a table dropped by mistake turns an exception into abort.)
set(_gui "$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>")
add_link_options("$<${_gui}:LINKER:-Map=$<TARGET_PROPERTY:BINARY_DIR>/$<TARGET_PROPERTY:NAME>.exe.map>")
unset(_gui)

# GoogleTest needs the posix thread model, so the whole cross build compiles
# with it; the GUI programs use no POSIX threads and link the runtime of the
# win32 thread model instead (its startup files, libstdc++ and libgcc), which
# leaves the winpthread library out of them.
if(SX_MINGW_THREADS STREQUAL "posix")
  string(REGEX REPLACE "-posix$" "-win32" _win32_cc ${CMAKE_C_COMPILER})
  execute_process(COMMAND ${_win32_cc} -print-libgcc-file-name
                  OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _failed)
  if(_failed OR NOT EXISTS "${_libgcc}")
    message(FATAL_ERROR "No win32 thread model runtime beside ${CMAKE_C_COMPILER} (${_win32_cc})")
  endif()
  get_filename_component(_runtime ${_libgcc} DIRECTORY)
  set(_gui "$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>")
  add_link_options("$<${_gui}:-B${_runtime}/>" "$<${_gui}:-L${_runtime}>")
  unset(_gui)
endif()
