# What an installed Telvora is: the phone book and its command-line
# companions, the menu entry with its icon and AppStream data, the manual
# pages and the documentation. `make install` (cmake --install) and the
# Debian package (TelvoraPackage.cmake) install exactly these files.
#
# Installing takes what is built and builds nothing itself: the tests and
# benchmarks need not be built for it. The target telvora-installable builds
# what it takes (the Makefile's install and package targets do).

include(GNUInstallDirs)

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Folders the install makes are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TELVORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/telvora)
set(TELVORA_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/installable)

# Manual pages and the changelog are installed gzip-compressed (-n: no name
# or time stamp, so the same source gives the same bytes).
set(compressed_files)
function(telvora_compressed source name)
  set(output ${TELVORA_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELVORA_COMPRESSED_DIR}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()

get_property(telvora_tool_programs GLOBAL PROPERTY TELVORA_TOOL_PROGRAMS)
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
foreach(page ${manual_pages})
  get_filename_component(name ${page} NAME)
  telvora_compressed(${page} ${name})
  install(FILES ${TELVORA_COMPRESSED_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
telvora_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)

add_custom_target(telvora-installable ALL DEPENDS ${compressed_files})
add_dependencies(telvora-installable telvora ${telvora_tool_programs})

install(TARGETS telvora ${telvora_tool_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/desktop/telvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/telvora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/org.telvora.Telvora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/doc/telephony.md
              ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${TELVORA_COMPRESSED_DIR}/changelog.gz
        DESTINATION ${TELVORA_DOC_DIR})
