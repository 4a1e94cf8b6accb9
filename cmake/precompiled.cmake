# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled Qt headers. Parsing Qt's headers is most of what a source file
# of relvo costs the compiler, so the targets precompile them once and share
# the result where their compile options match (same Qt modules, same flags):
#   relvo_precompile(<target> <headers>...)   the target precompiles its own
#   relvo_precompile_like(<target> <donor>)   the target uses the donor's
# RELVO_PCH=OFF builds without them.
option(RELVO_PCH "Precompile the Qt headers" ON)

# A test's moc compilation file holds nothing (a test's classes are in its
# source, which includes its own moc output): loading the precompiled header
# into it would be nearly all of that compile, so it goes without.
function(relvo_moc_file_without_pch target)
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc AND target MATCHES "^tst_")
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(relvo_precompile target)
  if(RELVO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    relvo_moc_file_without_pch(${target})
  endif()
endfunction()

function(relvo_precompile_like target donor)
  if(RELVO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
    relvo_moc_file_without_pch(${target})
  endif()
endfunction()

# ccache hits a compile that uses a precompiled header only when told that
# the header's definitions and time macros may be taken as they are and the
# header's fresh time stamps ignored. The build says so itself, so that a
# fresh machine's default ccache (CI's) caches these compiles too.
if(RELVO_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
