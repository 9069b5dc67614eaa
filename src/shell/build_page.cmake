# Builds the page (ui/) into a staging folder and compiles it, with the shell's
# injected scripts and the window icons, into one resource bundle.
# Run as: cmake -DUI_DIR=... -DSHELL_DIR=... -DICON_DIR=... -DSTAGE=... -DOUTPUT=... -P build_page.cmake
foreach(var UI_DIR SHELL_DIR ICON_DIR STAGE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_page.cmake: ${var} is not set")
  endif()
endforeach()

find_program(NPM npm REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

if(NOT EXISTS "${UI_DIR}/node_modules")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" COMMAND_ERROR_IS_FATAL ANY)
endif()

# The page is built straight into the build tree, so two build folders never
# share ui/dist.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND "${NPM}" run build --silent -- --outDir "${STAGE}/ui" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${STAGE}/ui/index.html")
  message(FATAL_ERROR "the page build produced no index.html")
endif()

file(MAKE_DIRECTORY "${STAGE}/shell")
foreach(script bridge.js bridge_world.js link_handler.js drag_handler.js)
  file(COPY_FILE "${SHELL_DIR}/inject/${script}" "${STAGE}/shell/${script}")
endforeach()
# The window icon at the sizes desktops show, as rendered: decoding these takes
# a fraction of decoding the 512 px image and scaling it at every start. (X11
# drops a 512 px one anyway: see app_window.cpp.)
include("${ICON_DIR}/icon_files.cmake")
set(icon_files ${ARKVALE_ICON_FILES})
while(icon_files)
  list(POP_FRONT icon_files size file)
  if(size LESS_EQUAL 256)
    file(COPY_FILE "${ICON_DIR}/${file}" "${STAGE}/shell/icon-${size}.png")
  endif()
endwhile()

file(GLOB_RECURSE files RELATIVE "${STAGE}" "${STAGE}/ui/*" "${STAGE}/shell/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/arkvale/Arkvale\">\n")
foreach(f IN LISTS files)
  # PNG is compressed already; inflating it once more would only cost time.
  if(f MATCHES "\\.png$")
    string(APPEND xml "    <file>${f}</file>\n")
  else()
    string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${STAGE}/resources.xml" "${xml}")

execute_process(
  COMMAND "${GLIB_COMPILE_RESOURCES}" --generate-source --target "${OUTPUT}" --sourcedir "${STAGE}" "${STAGE}/resources.xml"
  COMMAND_ERROR_IS_FATAL ANY)
