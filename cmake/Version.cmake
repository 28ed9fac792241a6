# The version of this build, from project(VERSION) and git:
#   PTZ_VERSION            0.2.0 at a tag v0.2.0 (or outside git), else
#                          0.2.0~git20261215.860e025 (commit date and hash)
#   PTZ_SOURCE_DATE_EPOCH  the commit's time, or $ENV{SOURCE_DATE_EPOCH}; it
#                          dates the man pages and the packages' files
#   PTZ_DATE               that time as YYYY-MM-DD (UTC)
# A new commit reconfigures, so the version never lags behind the tree.
set(PTZ_VERSION ${PROJECT_VERSION})
set(PTZ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")

find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
            ${GIT_EXECUTABLE} log -1 --format=%ct%n%cd%n%h --date=format-local:%Y%m%d
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match --match v${PROJECT_VERSION}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE untagged)
  if(NOT failed)
    string(REPLACE "\n" ";" commit "${commit}")
    list(GET commit 0 commit_time)
    list(GET commit 1 commit_date)
    list(GET commit 2 commit_hash)
    if(untagged)
      set(PTZ_VERSION "${PROJECT_VERSION}~git${commit_date}.${commit_hash}")
    endif()
    if(PTZ_SOURCE_DATE_EPOCH STREQUAL "")
      set(PTZ_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
  # Reconfigure when HEAD moves.
  set(git_dir ${PROJECT_SOURCE_DIR}/.git)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/HEAD)
  file(READ ${git_dir}/HEAD head)
  if(head MATCHES "^ref: ([^\n]+)")
    if(EXISTS ${git_dir}/${CMAKE_MATCH_1})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   ${git_dir}/${CMAKE_MATCH_1})
    endif()
  endif()
  if(EXISTS ${git_dir}/packed-refs)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/packed-refs)
  endif()
endif()

if(PTZ_SOURCE_DATE_EPOCH STREQUAL "")
  string(TIMESTAMP PTZ_SOURCE_DATE_EPOCH "%s" UTC)
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH from the environment.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${PTZ_SOURCE_DATE_EPOCH})
string(TIMESTAMP PTZ_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
message(STATUS "ptzctl version ${PTZ_VERSION}, dated ${PTZ_DATE}")
