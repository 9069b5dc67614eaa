# Builds the page (ui/) into a staging folder and compiles it, with the shell's
# injected scripts and the window icon, into one compressed resource bundle.
# Run as: cmake -DUI_DIR=... -DSHELL_DIR=... -DICON=... -DSTAGE=... -DOUTPUT=... -P build_page.cmake
foreach(var UI_DIR SHELL_DIR ICON STAGE OUTPUT)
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
file(COPY_FILE "${ICON}" "${STAGE}/shell/icon.png")

file(GLOB_RECURSE files RELATIVE "${STAGE}" "${STAGE}/ui/*" "${STAGE}/shell/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/arkvale/Arkvale\">\n")
foreach(f IN LISTS files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${STAGE}/resources.xml" "${xml}")

execute_process(
  COMMAND "${GLIB_COMPILE_RESOURCES}" --generate-source --target "${OUTPUT}" --sourcedir "${STAGE}" "${STAGE}/resources.xml"
  COMMAND_ERROR_IS_FATAL ANY)
