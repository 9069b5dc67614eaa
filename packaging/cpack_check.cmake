# Read by cpack before it packages anything (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_ARKVALE_REFUSAL)
  message(FATAL_ERROR "arkvale: no package: ${CPACK_ARKVALE_REFUSAL}")
endif()
