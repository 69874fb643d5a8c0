# Installs the desktop entry (from vellorin.desktop.in) with an Exec line that names the
# installed program by its full path, so that a menu starts it whatever the user's PATH holds.
# Runs at install time: the prefix is the one of this install (`cmake --install --prefix`,
# CPack's), and DESTDIR only stages it. Set by the install rule before it: VELLORIN_DESKTOP_IN
# (the template), VELLORIN_BINDIR and VELLORIN_APPLICATIONSDIR (as GNUInstallDirs gives them),
# VELLORIN_STAGE (a folder of the build tree to write the entry in first).

if(IS_ABSOLUTE "${VELLORIN_BINDIR}")
  set(program "${VELLORIN_BINDIR}/vellorin")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${VELLORIN_BINDIR}/vellorin")
endif()

# The Exec key's quoting: a path with a space or another reserved character is put in double
# quotes, with ", `, $ and \ escaped inside them; then, as in every string of the file, each \
# is written twice. A % is doubled, or it would start a field code.
set(exec "${program}")
if(exec MATCHES "[^A-Za-z0-9/._+-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" VELLORIN_DESKTOP_EXEC "${exec}")

string(RANDOM LENGTH 12 stage)
set(stage "${VELLORIN_STAGE}/desktop-entry-${stage}")
configure_file("${VELLORIN_DESKTOP_IN}" "${stage}/vellorin.desktop" @ONLY)
if(IS_ABSOLUTE "${VELLORIN_APPLICATIONSDIR}")
  set(destination "${VELLORIN_APPLICATIONSDIR}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${VELLORIN_APPLICATIONSDIR}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${stage}/vellorin.desktop")
file(REMOVE_RECURSE "${stage}")
