# Shared build settings and the small vocabulary every module's CMakeLists.txt uses:
#   zelvane_library(name SOURCES...)   a static library with src/ on its include path
#   zelvane_app_link(target...)        link the target into the Zelvane program
#   zelvane_test(name SOURCES... LIBS ...)  a GoogleTest program, run by ctest (under Wine when cross)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # Static everything, so the program imports only Windows system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# OpenSSL: Debian's natively; for MinGW the static build that scripts/bootstrap makes.
if(WIN32)
  set(ZELVANE_MINGW_OPENSSL "/var/cache/zelvane/openssl-mingw64" CACHE PATH "Static OpenSSL 3 built for MinGW-w64")
  if(DEFINED ENV{ZELVANE_CACHE})
    set(ZELVANE_MINGW_OPENSSL "$ENV{ZELVANE_CACHE}/openssl-mingw64")
  endif()
  add_library(zelvane_openssl INTERFACE)
  target_include_directories(zelvane_openssl SYSTEM INTERFACE ${ZELVANE_MINGW_OPENSSL}/include)
  target_link_libraries(zelvane_openssl INTERFACE
    ${ZELVANE_MINGW_OPENSSL}/lib/libssl.a ${ZELVANE_MINGW_OPENSSL}/lib/libcrypto.a
    ws2_32 crypt32 bcrypt advapi32 user32)
else()
  find_package(OpenSSL 3 REQUIRED)
  add_library(zelvane_openssl INTERFACE)
  target_link_libraries(zelvane_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
endif()

# nlohmann/json is header-only; MinGW must not see the rest of /usr/include, so it gets a folder
# holding only that header tree.
set(zelvane_json_dir ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${zelvane_json_dir})
file(CREATE_LINK /usr/include/nlohmann ${zelvane_json_dir}/nlohmann SYMBOLIC)
add_library(zelvane_json INTERFACE)
target_include_directories(zelvane_json SYSTEM INTERFACE ${zelvane_json_dir})

# GoogleTest from Debian's sources, built the same way natively and for Windows.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

function(zelvane_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

function(zelvane_app_link)
  set_property(GLOBAL APPEND PROPERTY ZELVANE_APP_LIBS ${ARGN})
endfunction()

function(zelvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# The product icon that src/icon draws (target zelvane_icon); both programs and the payload use it.
set(ZELVANE_ICON_FILE ${CMAKE_BINARY_DIR}/Zelvane.ico)

# The product's site: one host name for the install page, the privacy and download pages and the
# QR picture that leads there. Set here, before any module reads it. A release sets its own; the
# reserved .invalid default never reaches a real host.
set(ZELVANE_SITE_HOST "zelvane.invalid" CACHE STRING "Host name of the product's web site")
if(NOT ZELVANE_SITE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$")
  message(FATAL_ERROR "ZELVANE_SITE_HOST must be a plain DNS host name, not \"${ZELVANE_SITE_HOST}\"")
endif()
