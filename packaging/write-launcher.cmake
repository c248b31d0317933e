# Runs at install time, once the prefix is known: the launcher names its program folder by its
# absolute path, single-quoted for the shell.
string(REPLACE "'" "'\\''" program_dir "${CMAKE_INSTALL_PREFIX}/${program_dir}")
configure_file("${launcher_template}" "${launcher}" @ONLY)
file(INSTALL "${launcher}" DESTINATION "${CMAKE_INSTALL_PREFIX}/bin"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
