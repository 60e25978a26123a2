# The genesis block hash of the chain the deployment runs: `topology e2e` compares both nodes'
# block 0 with it. A deployment constant like the host addresses, so it is a build setting.
set(VORQ_CANONICAL_GENESIS_HASH "b88d8f7e911e2d657c71872b3d15a9dc4c701bc429f789ac523d229e255a2490"
    CACHE STRING "Genesis block hash (64 lowercase hex digits) of the deployment's chain")
string(LENGTH "${VORQ_CANONICAL_GENESIS_HASH}" vorq_genesis_length)
if(NOT vorq_genesis_length EQUAL 64 OR NOT VORQ_CANONICAL_GENESIS_HASH MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VORQ_CANONICAL_GENESIS_HASH must be 64 lowercase hex digits")
endif()
target_compile_definitions(vorq_cli PUBLIC VORQ_CANONICAL_GENESIS_HASH="${VORQ_CANONICAL_GENESIS_HASH}")
