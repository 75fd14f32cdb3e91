# The Debian package `telvora`, made by CPack's DEB generator from the
# install rules (TelvoraInstall.cmake) of this build tree: `make package`.
#
# CPack rather than a debian/ folder for dpkg-buildpackage: the package
# comes from the build tree the developer already has (dpkg-buildpackage
# builds everything again in a clean tree, ten minutes and more here, and
# would keep a second list of the installed files in debian/); the version
# is the project's; dpkg-shlibdeps still works out the libraries' packages.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Telvora developers <dev@telvora.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Persian phone book that dials through a telephone modem")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Telvora keeps contacts (first name, family name, telephone, fax, mobile and
address) in a right-to-left Persian window, edits them in place and narrows
them by the beginning of a name, number or address. It dials a contact
through a Hayes-compatible modem and drops the modem's call after fifteen
seconds, so that the user, who has lifted the handset, keeps the line.
.
Each user keeps a phone book of their own in ~/.local/share/telvora. The
companion programs telvora-db (tables, CSV and vCard import and export) and
telvora-phone (dialling from a terminal) are included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window font (Tahoma) comes from fonts-wine; without it the windows fall
# back to DejaVu Sans. Qt's Persian translation gives message boxes Persian
# buttons; qt6-qpa-plugins holds the VNC platform of a run without display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-translations-l10n, qt6-qpa-plugins")

include(CPack)
