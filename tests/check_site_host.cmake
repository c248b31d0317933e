include(${CMAKE_CURRENT_LIST_DIR}/../cmake/SiteHost.cmake)
clipwarden_check_site_host("${HOST}")
