# Writes the page's files with their digests to OUT, touching it only when that changed, so
# the table is made again exactly when the built page's content did.
#   cmake -DPAGE_DIR=... -DOUT=... -P page_state.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false "${PAGE_DIR}/*")
list(SORT files)
set(state "")
foreach(file IN LISTS files)
  file(MD5 "${file}" digest)
  string(APPEND state "${digest} ${file}\n")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL state)
  file(WRITE "${OUT}" "${state}")
endif()
