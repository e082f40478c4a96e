# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The file times
# in the .deb are SOURCE_DATE_EPOCH: when the environment does not set it,
# it is the time of the last commit of the source tree, or, outside a git
# checkout, the time of the source tree's CMakeLists.txt. Two packagings of
# one commit then give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(relalg_epoch "")
  find_program(relalg_git git)
  if(relalg_git)
    execute_process(
      COMMAND "${relalg_git}" -C "${CPACK_RELALG_SOURCE_DIR}"
              log -1 --format=%ct
      OUTPUT_VARIABLE relalg_epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET
      RESULT_VARIABLE relalg_git_status)
    if(NOT relalg_git_status EQUAL 0)
      set(relalg_epoch "")
    endif()
  endif()
  if(NOT relalg_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_RELALG_SOURCE_DIR}/CMakeLists.txt" relalg_epoch
         "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${relalg_epoch}")
endif()
