# SPDX-License-Identifier: GPL-3.0-or-later
# The simulated modules: the model table, the module and one file per group
# of families (a new family adds its file here). relvo_sim_core and the fuzz
# targets (fuzz/) are built from this list.
set(RELVO_SIM_MODULE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models.h ${CMAKE_CURRENT_LIST_DIR}/models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.h ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/families.h ${CMAKE_CURRENT_LIST_DIR}/family_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/analog_inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/digital_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/analog_outputs.cpp
)
