# The version of this build, from project(VERSION) and the commit it is
# built from:
#   PTZ_VERSION            0.2.0 at the tag v0.2.0, else
#                          0.2.0~git20261215.093045.860e025 (the commit's UTC
#                          time, so that a later commit sorts higher, and its
#                          hash), or 0.2.0~unknown when no commit is known
#   PTZ_SOURCE_DATE_EPOCH  $ENV{SOURCE_DATE_EPOCH}, else the commit's time; it
#                          dates the man pages and the packages' files
#   PTZ_DATE               that time as YYYY-MM-DD (UTC)
# The commit comes from git in a clone, and from cmake/commit.txt in a tree
# exported with `git archive`, which fills that file in (export-subst in
# .gitattributes): both give the same version and times, never the build's.
# A new commit reconfigures, so the version never lags behind the tree.
set(PTZ_VERSION ${PROJECT_VERSION})
set(PTZ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")

# "TIME HASH REFS", as `git log --format='%ct %H %D'` prints it.
set(commit "")
set(git_dir ${PROJECT_SOURCE_DIR}/.git)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${git_dir})
  # A clone owned by another user is read too: building runs this tree's
  # own CMake code already.
  set(git ${GIT_EXECUTABLE} -c safe.directory=${PROJECT_SOURCE_DIR})
  execute_process(
    COMMAND ${git} log -1 --format=%ct\ %H\ %D
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Reconfigure when HEAD moves: git names the files, which a worktree keeps
  # apart from the repository's.
  execute_process(COMMAND ${git} symbolic-ref -q HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(git_paths --git-path HEAD --git-path packed-refs)
  if(branch)
    list(APPEND git_paths --git-path ${branch})
  endif()
  execute_process(COMMAND ${git} rev-parse --path-format=absolute ${git_paths}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE watched OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" watched "${watched}")
  foreach(file IN LISTS watched)
    if(EXISTS ${file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
elseif(NOT EXISTS ${git_dir})
  file(READ ${PROJECT_SOURCE_DIR}/cmake/commit.txt commit)
  string(STRIP "${commit}" commit)
endif()

if(commit MATCHES "^([0-9]+) ([0-9a-f]+) ?(.*)$")
  set(commit_time ${CMAKE_MATCH_1})
  string(SUBSTRING ${CMAKE_MATCH_2} 0 7 commit_hash)
  set(refs ", ${CMAKE_MATCH_3},")
  if(PTZ_SOURCE_DATE_EPOCH STREQUAL "")
    set(PTZ_SOURCE_DATE_EPOCH ${commit_time})
  endif()
  string(REPLACE "." "\\." tag "v${PROJECT_VERSION}")
  if(NOT refs MATCHES ", tag: ${tag},")
    # string(TIMESTAMP) reads SOURCE_DATE_EPOCH from the environment.
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    string(TIMESTAMP commit_utc "%Y%m%d.%H%M%S" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
    set(PTZ_VERSION "${PROJECT_VERSION}~git${commit_utc}.${commit_hash}")
  endif()
else()
  set(PTZ_VERSION "${PROJECT_VERSION}~unknown")
  if(PTZ_SOURCE_DATE_EPOCH STREQUAL "")
    # Not the build's time: the same tree builds the same files.
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt PTZ_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
  message(WARNING
    "No commit is known for this tree (no git clone with git installed, no "
    "tree exported with `git archive`): its version is ${PTZ_VERSION}, dated "
    "by SOURCE_DATE_EPOCH or else by CMakeLists.txt's modification time.")
endif()

set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${PTZ_SOURCE_DATE_EPOCH})
string(TIMESTAMP PTZ_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
message(STATUS "ptzctl version ${PTZ_VERSION}, dated ${PTZ_DATE}")
