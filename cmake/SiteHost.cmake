# The site link opens "http://" followed by this value, so it must be a bare host name: anything
# else (a scheme, a port, a path, a space) could make the link open some other address.
function(clipwarden_check_site_host host)
    string(LENGTH "${host}" length)
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(NOT host MATCHES "^${label}(\\.${label})*$" OR length GREATER 253)
        message(FATAL_ERROR "CLIPWARDEN_SITE_HOST must be a bare host name such as lorvin.example.com "
                            "(letters, digits, hyphens and dots; no scheme, port, path or spaces), "
                            "not \"${host}\".")
    endif()
endfunction()

# The desktop id (desktop entry, icons, metadata, window) is the maker's host reversed, then the
# program's name: lorvin.example.com gives com.example.lorvin.Clipwarden. Desktop ids allow only
# letters, digits and underscores in a part, none starting with a digit, so hyphens become
# underscores and a leading digit gets an underscore before it.
function(clipwarden_app_id host out_var)
    string(TOLOWER "${host}" host)
    string(REPLACE "-" "_" host "${host}")
    string(REPLACE "." ";" labels "${host}")
    list(REVERSE labels)
    set(id "")
    foreach(label IN LISTS labels)
        if(label MATCHES "^[0-9]")
            set(label "_${label}")
        endif()
        string(APPEND id "${label}.")
    endforeach()
    set(${out_var} "${id}Clipwarden" PARENT_SCOPE)
endfunction()
