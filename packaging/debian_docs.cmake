# The copyright and the changelog as Debian keeps them: the licence in the
# machine-readable copyright file, the changelog compressed.
file(READ LICENSE license_text)
string(FIND "${license_text}" "Permission" license_start)
string(SUBSTRING "${license_text}" ${license_start} -1 license_body)
string(STRIP "${license_body}" license_body)
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " license_body "${license_body}")
configure_file(packaging/copyright.in copyright @ONLY)
file(APPEND ${PROJECT_BINARY_DIR}/copyright " ${license_body}\n")
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
