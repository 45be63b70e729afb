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
  storage/ovBlowFish.cpp crypt/ovStream.cpp crypt/ovSHA256.cpp storage/ovZStream.cpp package/sxDecode.cpp
  PROPERTIES COMPILE_OPTIONS -O2)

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
