# Run by CPack over the staged files of the Debian package, before it is built: Debian's layout on
# top of what `cmake --install` puts in place. The manual pages and the changelog are compressed
# with gzip -9n (no name, no time stamp: the same bytes for every build), the copyright file and
# the lintian overrides go to their places, and TEXT2PDF.EXE gets the manual page of text2pdf.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(docs ${CPACK_PAGEOUT_SOURCE_DIR}/docs/debian)
find_program(GZIP gzip REQUIRED)

function(compress file)
  execute_process(COMMAND ${GZIP} -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(GLOB pages ${root}/share/man/man1/*.1)
foreach(page IN LISTS pages)
  compress(${page})
endforeach()
file(CREATE_LINK text2pdf.1.gz ${root}/share/man/man1/TEXT2PDF.EXE.1.gz SYMBOLIC)

set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
set(PROJECT_VERSION ${CPACK_PACKAGE_VERSION})
configure_file(${docs}/changelog.in ${doc}/changelog @ONLY)
compress(${doc}/changelog)
file(COPY_FILE ${docs}/copyright ${doc}/copyright)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${docs}/lintian-overrides ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
