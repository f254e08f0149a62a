# Turns a text file into a C++ source that holds it as a string with Windows line ends.
#
# Used in two ways:
#   include(EmbedText) then mendrix_embed_text(<output.cpp> <input.txt> <symbol>)
#     adds a build rule that writes <output.cpp> defining
#       extern const char <symbol>[];            the text, lines joined by "\r\n"
#       extern const unsigned <symbol>Length;    its length in bytes, without the terminator
#     and rewrites it whenever the text (or this file) changes. Add <output.cpp> to a target's
#     sources; relative paths are taken from the current source and binary folders.
#   cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedText.cmake
#     is that rule's build step.
#
# The text is stored with LF line ends in the tree; a final line end closes the last line and
# adds no empty line. Only printable ASCII and tabs are accepted, so that the program shows the
# same characters whatever code page Windows uses.

set(_MENDRIX_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(mendrix_embed_text OUTPUT_CPP INPUT_TXT SYMBOL)
  if(NOT SYMBOL MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "mendrix_embed_text: \"${SYMBOL}\" is not a C++ identifier; "
                        "give a plain name such as kLicenceText.")
  endif()
  get_filename_component(input "${INPUT_TXT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${OUTPUT_CPP}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "mendrix_embed_text: ${input} does not exist; check the path given "
                        "for the text to embed as ${SYMBOL}.")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}" "-DSYMBOL=${SYMBOL}"
            -P "${_MENDRIX_EMBED_TEXT_SCRIPT}"
    DEPENDS "${input}" "${_MENDRIX_EMBED_TEXT_SCRIPT}"
    COMMENT "Embedding ${INPUT_TXT} as ${SYMBOL}"
    VERBATIM)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(required INPUT OUTPUT SYMBOL)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "EmbedText.cmake: -D${required}=... is missing; run it through "
                          "mendrix_embed_text().")
    endif()
  endforeach()

  file(READ "${INPUT}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REGEX MATCH "[^\t\n -~]" unexpected "${text}")
  if(NOT unexpected STREQUAL "")
    message(FATAL_ERROR "EmbedText.cmake: ${INPUT} holds a character that is neither printable "
                        "ASCII nor a tab; replace it with plain ASCII.")
  endif()

  string(REPLACE "\n" "\r\n" windows_text "${text}")
  string(LENGTH "${windows_text}" length)

  # Escapes first, so that the quotes and line ends added below stay as they are. A '?' is
  # escaped so that no pair of them can ever read as a trigraph.
  string(REPLACE "\\" "\\\\" literal "${text}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  string(REPLACE "?" "\\?" literal "${literal}")
  string(REPLACE "\t" "\\t" literal "${literal}")
  string(REPLACE "\n" "\\r\\n\"\n    \"" literal "${literal}")

  get_filename_component(input_name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}"
    "// Generated from ${input_name} by EmbedText.cmake; edit the text, not this file.\n"
    "extern const char ${SYMBOL}[];\n"
    "extern const unsigned ${SYMBOL}Length;\n"
    "\n"
    "extern const char ${SYMBOL}[] =\n"
    "    \"${literal}\";\n"
    "extern const unsigned ${SYMBOL}Length = ${length};\n")
endif()
