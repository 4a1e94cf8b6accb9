# SPDX-License-Identifier: GPL-3.0-or-later
# Precompiled Qt headers. Parsing Qt's headers is most of what a source file
# of relvo costs the compiler, so the targets precompile them once and share
# the result where their compile options match (same Qt modules, same flags):
#   relvo_precompile(<target> <headers>...)   the target precompiles its own
#   relvo_precompile_like(<target> <donor>)   the target uses the donor's
# RELVO_PCH=OFF builds without them.
option(RELVO_PCH "Precompile the Qt headers" ON)

function(relvo_precompile target)
  if(RELVO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

function(relvo_precompile_like target donor)
  if(RELVO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()
