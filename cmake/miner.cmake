# The miner search looks for a locally built vorq-miner in the workspace that holds vorq's sources:
# the parent folder of the cli/ source folder, fixed when vorq is built.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/cli/src/miner_control.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VORQ_BUILD_SOURCE_DIR="${PROJECT_SOURCE_DIR}/cli")
