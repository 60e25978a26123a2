# The BIP-39 English word list, compiled into vorq_core. The list is a standard's data, taken from
# Debian's python3-mnemonic; its SHA-256 is checked here so that a changed or damaged list fails the
# configure step instead of silently producing different keys.
set(VORQ_BIP39_WORDLIST "/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt"
  CACHE FILEPATH "BIP-39 English word list (2048 words, one per line)")
set(VORQ_BIP39_WORDLIST_SHA256 "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda")

if(NOT EXISTS "${VORQ_BIP39_WORDLIST}")
  message(FATAL_ERROR "BIP-39 word list not found: ${VORQ_BIP39_WORDLIST} (install python3-mnemonic)")
endif()
file(SHA256 "${VORQ_BIP39_WORDLIST}" vorq_wordlist_hash)
if(NOT vorq_wordlist_hash STREQUAL VORQ_BIP39_WORDLIST_SHA256)
  message(FATAL_ERROR "BIP-39 word list ${VORQ_BIP39_WORDLIST} has SHA-256 ${vorq_wordlist_hash}, "
    "expected ${VORQ_BIP39_WORDLIST_SHA256}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VORQ_BIP39_WORDLIST}")

file(STRINGS "${VORQ_BIP39_WORDLIST}" vorq_words)
list(LENGTH vorq_words vorq_word_count)
if(NOT vorq_word_count EQUAL 2048)
  message(FATAL_ERROR "BIP-39 word list holds ${vorq_word_count} words, expected 2048")
endif()

set(vorq_word_lines "")
foreach(word IN LISTS vorq_words)
  if(NOT word MATCHES "^[a-z]+$")
    message(FATAL_ERROR "BIP-39 word list holds an unexpected entry: '${word}'")
  endif()
  string(APPEND vorq_word_lines "    \"${word}\",\n")
endforeach()

set(VORQ_BIP39_WORDS_CPP "${CMAKE_BINARY_DIR}/generated/bip39_english_words.cpp")
# file(CONFIGURE) rewrites the output only when its content changes, so a re-configure does not
# rebuild vorq_core.
file(CONFIGURE OUTPUT "${VORQ_BIP39_WORDS_CPP}" @ONLY CONTENT
"// Generated from the BIP-39 English word list at configure time. Do not edit.
#include <array>
#include <string_view>

namespace vorq::detail {

extern const std::array<std::string_view, 2048> k_bip39_english_words;
constinit const std::array<std::string_view, 2048> k_bip39_english_words = {
@vorq_word_lines@};

}  // namespace vorq::detail
")
target_sources(vorq_core PRIVATE "${VORQ_BIP39_WORDS_CPP}")

# BIP-39 phrases are brought into NFKD form in vorq_core, which therefore needs utf8proc too.
target_link_libraries(vorq_core PUBLIC ${VORQ_UTF8PROC_STATIC})
