# Builds web/dist: `npm ci` when web/node_modules is missing, then `npm run build`; touches
# the stamp only when both succeeded.
# Inputs: -DNPM=<npm> -DWEB_DIR=<web folder> -DSTAMP=<stamp file>
#         -DNODE_BIN_DIR=<folder put first on the PATH, for the project's own Node.js>

foreach(var NPM WEB_DIR STAMP NODE_BIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "npm-build.cmake needs -D${var}=...")
  endif()
endforeach()
set(ENV{PATH} "${NODE_BIN_DIR}:$ENV{PATH}")

if(NOT EXISTS ${WEB_DIR}/node_modules)
  message(STATUS "Installing the web build's packages (npm ci)")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${result})")
  endif()
endif()

execute_process(COMMAND ${NPM} run build
  WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${STAMP})
  message(FATAL_ERROR "npm run build failed (${result})")
endif()
file(TOUCH ${STAMP})
